#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "files/journal.h"
#include "files/output.h"
#include "view/token_starts.h"

namespace tavro::script {

// The file a script goes into: its bytes all in memory, or read where they
// lie (through a reader that may be called from several threads at once).
class FileBytes {
 public:
  explicit FileBytes(std::span<const uint8_t> all) : all_(all), size_(std::ssize(all)) {}
  FileBytes(view::ReadData read, int64_t size) : read_(std::move(read)), size_(size) {}

  int64_t size() const { return size_; }
  // The bytes [at, at + n) cut at the file's end: a view of them, or read
  // into `buffer`. Throws base::RuntimeError when they cannot all be read.
  std::span<const uint8_t> Read(int64_t at, int64_t n, std::vector<uint8_t>& buffer) const;
  // A reader of the same bytes.
  view::ReadData Reader() const;

 private:
  std::span<const uint8_t> all_;
  view::ReadData read_;
  int64_t size_ = 0;
};

// Reads of a FileBytes near one another, a window of them at a time: one
// read from the file for many strings.
class FileWindow {
 public:
  explicit FileWindow(const FileBytes& bytes) : bytes_(bytes) {}
  int64_t size() const { return bytes_.size(); }
  // As FileBytes::Read, valid until the next call.
  std::span<const uint8_t> Read(int64_t at, int64_t n);

 private:
  const FileBytes& bytes_;
  std::vector<uint8_t> window_;
  int64_t window_at_ = 0;
};

// The whole of the regular file `path` (or a pipe, where `options` say so),
// read (never mapped, so that neither a hole on a full disk nor a file cut
// short by another program can end the program). A file whose size the
// system does not know (0 under /proc, a pipe) is read to the end of its
// data. Throws base::RuntimeError, also for a file of a known size that
// changes while it is read.
std::vector<uint8_t> ReadWholeFile(const std::string& path, base::InputFile::Options options = {});
std::string ReadWholeText(const std::string& path, base::InputFile::Options options = {});
// The same of a file already open, from its start.
std::vector<uint8_t> ReadWholeFile(base::InputFile& file);

// The file `path`, whose bytes are `old`, with `changes` made (by offset,
// none overlapping, none past its end), as Save writes a file: a new file
// beside it, flushed and renamed over it (a link followed, the permissions
// kept). Where a rename would lose something (a second hard link, a folder
// that may not be written) the changes are written into the file in place,
// all or nothing under a journal, the file locked (files::WriteInPlaceJournalled).
void WriteChanges(const std::string& path,
                  std::span<const uint8_t> old,
                  std::span<const files::Change> changes,
                  const files::FileOps& ops = files::SystemFileOps());
// The same with the old bytes read where they lie, a piece at a time.
void WriteChanges(const std::string& path,
                  const FileBytes& old,
                  std::span<const files::Change> changes,
                  const files::FileOps& ops = files::SystemFileOps());

}  // namespace tavro::script
