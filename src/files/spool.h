#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "files/output.h"

namespace tavro::files {

// An unnamed file in the temporary folder ($TMPDIR, else /tmp), gone with
// the program whatever ends it: where a result bound for a device or a pipe,
// which can neither be read back nor take back what it was sent, waits until
// it is known good. Failures name "a temporary file in <folder>".
class Spool {
 public:
  Spool();
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Adds `bytes` after what was written.
  void Write(std::span<const uint8_t> bytes);
  // Fills `out` with the bytes written from `at` on.
  void ReadBack(int64_t at, std::span<uint8_t> out) const;
  // Writes all it holds into `out`, a piece at a time.
  void CopyTo(Output& out) const;

 private:
  std::string name_;  // for messages
  int fd_ = -1;
  int64_t size_ = 0;
};

}  // namespace tavro::files
