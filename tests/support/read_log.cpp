// Stands in for the C library's pread in the whole test program: a
// definition in the program comes before the library's. It forwards to the
// system call, so files read as they always do. No <unistd.h> here: its
// fortified inline pread would clash with this one.
#include "support/read_log.h"

#include <sys/syscall.h>
#include <sys/types.h>

#include <algorithm>

extern "C" long syscall(long number, ...) noexcept;

namespace tavro::testing {

namespace {

ReadLog* active = nullptr;

}  // namespace

void LogRead(int64_t offset, size_t size) {
  if (active != nullptr) {
    active->reads_.push_back({offset, size});
  }
}

ReadLog::ReadLog() {
  active = this;
}

ReadLog::~ReadLog() {
  active = nullptr;
}

int64_t ReadLog::Count(int64_t offset, size_t size) const {
  return std::count(reads_.begin(), reads_.end(), Read{offset, size});
}

int64_t ReadLog::CountFrom(int64_t offset) const {
  return std::count_if(reads_.begin(), reads_.end(),
                       [offset](const Read& r) { return r.offset == offset; });
}

}  // namespace tavro::testing

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  tavro::testing::LogRead(offset, size);
  return syscall(SYS_pread64, fd, buffer, size, offset);
}
