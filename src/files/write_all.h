#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "files/output.h"

namespace tavro::files {

// A failure of the file `name`: the code's message, then the name, so that
// a copy or a journalled write says which of its files failed.
[[noreturn]] void Fail(base::ErrorCode code, const std::string& name);
[[noreturn]] void FailErrno(int err, const std::string& name);

// Writes all of `bytes` into `fd`: at `offset` (pwrite), or with none where
// the file stands (write: a device or a pipe). A write cut short by a signal
// goes on; one that takes nothing at all is "Disk full".
void WriteAll(const FileOps& ops,
              int fd,
              std::optional<int64_t> offset,
              std::span<const uint8_t> bytes,
              const std::string& name);

// Fills `out` with the bytes of `fd` from `at` on, which a write put there:
// a failure, or fewer bytes than that, is an I/O error naming `name`.
void ReadBackAll(int fd, int64_t at, std::span<uint8_t> out, const std::string& name);

}  // namespace tavro::files
