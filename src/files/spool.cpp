#include "files/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "files/write_all.h"

namespace tavro::files {

Spool::Spool() {
  const char* folder = std::getenv("TMPDIR");
  const std::string in = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  name_ = "a temporary file in " + in;
  fd_ = ::open(in.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // A file system without unnamed files: one named, and its name removed
    // at once.
    std::string name = in + "/.tavro-apply-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      ::unlink(name.c_str());
    }
  }
  if (fd_ < 0) {
    FailErrno(errno, name_);
  }
}

Spool::~Spool() {
  ::close(fd_);
}

void Spool::Write(std::span<const uint8_t> bytes) {
  WriteAll(SystemFileOps(), fd_, size_, bytes, name_);
  size_ += std::ssize(bytes);
}

void Spool::ReadBack(int64_t at, std::span<uint8_t> out) const {
  ReadBackAll(fd_, at, out, name_);
}

void Spool::CopyTo(Output& out) const {
  std::vector<uint8_t> piece;
  for (int64_t at = 0; at < size_; at += std::ssize(piece)) {
    piece.resize(static_cast<size_t>(std::min<int64_t>(size_ - at, int64_t{1} << 20)));
    ReadBack(at, piece);
    out.Write(piece);
  }
}

}  // namespace tavro::files
