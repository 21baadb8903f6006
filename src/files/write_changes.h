#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/file_bytes.h"
#include "files/journal.h"
#include "files/output.h"

namespace tavro::files {

// The file `path`, whose bytes are `old`, with `changes` made (by offset,
// none overlapping, none past its end), as Save writes a file: a new file
// beside it, flushed and renamed over it (a link followed, the permissions
// kept). Where a rename would lose something (a second hard link, a folder
// that may not be written) the changes are written into the file in place,
// all or nothing under a journal, the file locked (WriteInPlaceJournalled).
void WriteChanges(const std::string& path,
                  std::span<const uint8_t> old,
                  std::span<const Change> changes,
                  const FileOps& ops = SystemFileOps());
// The same with the old bytes read where they lie, a piece at a time.
void WriteChanges(const std::string& path,
                  const FileBytes& old,
                  std::span<const Change> changes,
                  const FileOps& ops = SystemFileOps());

// The file `path`, whose bytes are `old`, written anew as WriteChanges
// writes it, with its changes given as they are made rather than all at
// once: each is written, with the old bytes before it, as soon as it comes,
// a MiB at a time. Until Commit the old file is whole, and a writer that
// goes uncommitted leaves no new file behind.
class ChangeWriter {
 public:
  ChangeWriter(const std::string& path, const FileBytes& old, const FileOps& ops = SystemFileOps());

  // Whether changes not all known yet may be written as they come: into a
  // new file. In place, the journal takes them all at once (WriteChanges),
  // and a device would have them before the last is known.
  bool streams() const { return out_->kind() == Output::Kind::kNewFile; }
  const Output& output() const { return *out_; }
  // Writes the change after those given before (by offset, none
  // overlapping, none past the end) into a new file or a device; its bytes
  // may go once it returns.
  void Add(const Change& change);
  // Forgets the changes given to a new file, to begin again.
  void Restart();
  // The old bytes after the last change; the new file put in place.
  void Commit();

 private:
  void Put(std::span<const uint8_t> bytes);
  void CopyTo(int64_t to);

  std::string path_;
  const FileBytes& old_;
  const FileOps& ops_;
  std::optional<Output> out_;
  FileWindow window_;
  std::vector<uint8_t> piece_;  // what is yet to be written
  int64_t at_ = 0;              // in the old bytes
};

}  // namespace tavro::files
