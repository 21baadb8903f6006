#include "script/file_io.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "host/error.h"
#include "host/file.h"

namespace tavro::script {

namespace {

[[noreturn]] void Fail(host::ErrorCode code, const std::string& name) {
  throw host::RuntimeError(code, std::string(host::ErrorMessage(code)) + ": " + name);
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  host::InputFile file;
  file.Open(path);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Length()));
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t got = file.Read(reinterpret_cast<char*>(bytes.data()) + done, bytes.size() - done);
    if (got == 0) {
      bytes.resize(done);  // the file shrank while it was read
      break;
    }
    done += got;
  }
  return bytes;
}

// Save copies from a file, so the new contents are an anonymous file in
// memory, which Save reads through its /proc name.
PendingFile::PendingFile(std::string name) : name_(std::move(name)) {
  fd_ = ::memfd_create("tavro-pending", MFD_CLOEXEC);
  if (fd_ < 0) {
    Fail(host::ErrorFromErrno(errno), name_);
  }
}

PendingFile::~PendingFile() {
  ::close(fd_);
}

void PendingFile::Write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      Fail(n < 0 ? host::ErrorFromErrno(errno) : host::ErrorCode::kDiskFull, name_);
    }
    done += static_cast<size_t>(n);
  }
}

void PendingFile::Commit(const std::string& path, const files::FileOps& ops) {
  files::SaveWorkingCopy("/proc/self/fd/" + std::to_string(fd_), path, {}, ops);
}

void ReplaceFile(const std::string& path,
                 std::span<const uint8_t> bytes,
                 const files::FileOps& ops) {
  PendingFile file(path);
  file.Write(bytes);
  file.Commit(path, ops);
}

}  // namespace tavro::script
