#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavro::testing {

// While it lives, every pread of the test program (the only call through
// which the working copy is read) is logged by offset and size.
class ReadLog {
 public:
  struct Read {
    int64_t offset;
    size_t size;
    bool operator==(const Read&) const = default;
  };

  ReadLog();
  ~ReadLog();
  ReadLog(const ReadLog&) = delete;
  ReadLog& operator=(const ReadLog&) = delete;

  const std::vector<Read>& reads() const { return reads_; }
  void Clear() { reads_.clear(); }
  // How many reads asked for exactly `size` bytes from `offset`.
  int64_t Count(int64_t offset, size_t size) const;
  // How many reads began at `offset`, of any size.
  int64_t CountFrom(int64_t offset) const;

 private:
  friend void LogRead(int64_t offset, size_t size);
  std::vector<Read> reads_;
};

}  // namespace tavro::testing
