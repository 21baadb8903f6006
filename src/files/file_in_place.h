#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/read_data.h"

namespace tavro::files {

// A file opened to be read where it lies, never read whole: its size, a
// reader of it that may be used from several threads, and where its holes
// are. A failed read gives fewer bytes and is kept, so that it can be told
// rather than pass for the file's end. A file whose size the system does not
// know (under /proc, a pipe where `options` take one) has no place to be
// read at: it is read whole, and read from memory.
class FileInPlace {
 public:
  // Throws base::RuntimeError when it cannot be opened, or held and read.
  FileInPlace(const std::string& path, base::InputFile::Options options);
  FileInPlace(const FileInPlace&) = delete;
  FileInPlace& operator=(const FileInPlace&) = delete;

  int64_t size() const { return size_; }
  // Whether it was read whole: then it has no holes to tell.
  bool held() const { return held_.has_value(); }
  base::ReadData reader();
  // As files::NextData and NextHole on the file.
  int64_t NextData(int64_t offset) const;
  int64_t NextHole(int64_t offset) const;
  // The errno of the first read that failed, 0 when none has.
  int read_error() const { return read_error_.load(); }

 private:
  base::InputFile file_;
  int64_t size_ = 0;
  std::optional<std::vector<uint8_t>> held_;
  std::atomic<int> read_error_ = 0;
};

}  // namespace tavro::files
