#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/read_data.h"

namespace tavro::files {

// A file's bytes all in memory, or read where they lie (through a reader
// that may be called from several threads at once): what dump reads, what
// insert and dte read a script's file through, and the old bytes
// WriteChanges copies around the changes.
class FileBytes {
 public:
  explicit FileBytes(std::span<const uint8_t> all) : all_(all), size_(std::ssize(all)) {}
  FileBytes(base::ReadData read, int64_t size) : read_(std::move(read)), size_(size) {}

  int64_t size() const { return size_; }
  // The bytes [at, at + n) cut at the file's end: a view of them, or read
  // into `buffer`. Throws base::RuntimeError when they cannot all be read.
  std::span<const uint8_t> Read(int64_t at, int64_t n, std::vector<uint8_t>& buffer) const;
  // A reader of the same bytes.
  base::ReadData Reader() const;

 private:
  std::span<const uint8_t> all_;
  base::ReadData read_;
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

}  // namespace tavro::files
