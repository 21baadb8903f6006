#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/copy.h"

namespace tavro::script {

// The whole of the regular file `path`. Throws base::RuntimeError.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Asks for large pages under the room `bytes` has reserved and not yet
// written: a buffer of tens of megabytes is then filled with a few hundred
// page faults rather than tens of thousands. Harmless where they are not to
// be had.
void PreferLargePages(std::vector<uint8_t>& bytes);

// The whole of the regular file `path`, mapped read-only rather than read:
// a script of hundreds of megabytes is then neither copied nor zeroed first.
// Throws base::RuntimeError.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

// New contents for a file, gathered in memory and then put in place as Save
// puts them: a new file beside the old one, flushed, renamed over it; a link
// followed, the permissions kept. Until Commit succeeds the old file is whole.
class PendingFile {
 public:
  // `name` names the file in messages. Throws base::RuntimeError.
  explicit PendingFile(std::string name);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  void Commit(const std::string& path, const files::FileOps& ops = files::SystemFileOps());

 private:
  std::string name_;
  int fd_ = -1;
};

// A file written from the start, such as a script: its data goes to a new
// file beside `path` (or beside the file a link at `path` points to), which
// Commit renames over it, unflushed, so that a failure leaves no half-written
// file behind. The new file takes the old one's permissions, else 0666 less
// the umask.
class NewFile {
 public:
  explicit NewFile(const std::string& path);  // throws base::RuntimeError
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void Write(std::span<const uint8_t> bytes);
  void Commit();

 private:
  std::string path_;  // what is replaced
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// The contents of `path` replaced with `bytes` through a PendingFile.
void ReplaceFile(const std::string& path,
                 std::span<const uint8_t> bytes,
                 const files::FileOps& ops = files::SystemFileOps());

}  // namespace tavro::script
