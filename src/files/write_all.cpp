#include "files/write_all.h"

#include <cerrno>
#include <cstring>

#include "base/file.h"

namespace tavro::files {

void Fail(base::ErrorCode code, const std::string& name) {
  throw base::RuntimeError(code, std::string(base::ErrorMessage(code)) + ": " + name);
}

void FailErrno(int err, const std::string& name) {
  Fail(base::ErrorFromErrno(err), name);
}

void WriteAll(const FileOps& ops,
              int fd,
              std::optional<int64_t> offset,
              std::span<const uint8_t> bytes,
              const std::string& name) {
  int error = 0;
  if (base::WriteFully(ops, fd, offset, bytes, error) < bytes.size()) {
    if (error != 0) {
      FailErrno(error, name);
    }
    Fail(base::ErrorCode::kDiskFull, name);
  }
}

void ReadBackAll(int fd, int64_t at, std::span<uint8_t> out, const std::string& name) {
  int error = 0;
  if (base::ReadFully(fd, at, out, error) != out.size()) {
    throw base::RuntimeError(base::ErrorCode::kDeviceIoError,
                             name + ": " + (error != 0 ? std::strerror(error) : "cut short"));
  }
}

}  // namespace tavro::files
