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
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = offset ? ops.WriteAt(fd, bytes.data() + done, bytes.size() - done,
                                           static_cast<off_t>(*offset + static_cast<int64_t>(done)))
                             : ops.Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      FailErrno(errno, name);
    }
    if (n == 0) {
      Fail(base::ErrorCode::kDiskFull, name);
    }
    done += static_cast<size_t>(n);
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
