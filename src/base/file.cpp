#include "base/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "base/error.h"

namespace tavro::base {

namespace {

// The loop of every read and write of bytes: `step(done)` moves what is
// left from `done` on, and is called again until `size` bytes have moved, a
// call moves none (the end of a file, or a disk that takes no more) or one
// fails other than by a signal. Returns how many moved, and the failure's
// errno in `error` (0 for none).
template <typename Step>
size_t Repeat(size_t size, int& error, Step step) {
  error = 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  return done;
}

// Whether a folder named on the way to `path` is not there.
bool FolderIsMissing(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) {
    return false;
  }
  struct stat st {};
  return ::stat(path.substr(0, slash).c_str(), &st) != 0;
}

[[noreturn]] void ThrowNameError(const std::string& path) {
  if (path.empty()) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  int err = errno;
  // A missing folder on the way is "Path not found", not "File not found".
  if (err == ENOENT && FolderIsMissing(path)) {
    throw RuntimeError(ErrorCode::kPathNotFound);
  }
  ThrowErrno(err);
}

// What a file that is not a regular file is, in the user's words.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISLNK(mode)) {
    return "a symbolic link";
  }
  if (S_ISFIFO(mode)) {
    return "a pipe";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  if (S_ISCHR(mode) || S_ISBLK(mode)) {
    return "a device";
  }
  return "a special file";
}

[[noreturn]] void ThrowNotRegular(const std::string& path, mode_t mode) {
  throw RuntimeError(ErrorCode::kPathFileAccessError, NotRegularFileMessage(path, mode));
}

}  // namespace

std::string NotRegularFileMessage(const std::string& path, mode_t mode) {
  return path + " is " + KindOf(mode) + ", not a regular file";
}

namespace {

// For a file opened non-blocking so that a pipe could not hold the open:
// closes it and throws unless it is a regular file, then makes it blocking.
void KeepOnlyRegular(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    ThrowErrno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    ThrowNotRegular(path, st.st_mode);
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    int err = errno;
    ::close(fd);
    ThrowErrno(err);
  }
}

// A pipe opened without waiting reads as ended while no program writes to
// it yet: opened again, waiting for its writer as a command line's input
// does. The descriptor without waiting is closed only once the waiting one
// holds the pipe, so that a writer already there keeps its reader.
int ReopenPipe(int fd, const std::string& path, const struct stat& st) {
  int again = -1;
  do {
    again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (again < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  struct stat now {};
  if (again < 0) {
    ThrowErrno(err);
  }
  if (::fstat(again, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    ::close(again);
    throw RuntimeError(ErrorCode::kDeviceIoError, path + ": it changed while it was opened");
  }
  return again;
}

}  // namespace

OpenFile::~OpenFile() {
  Close();
}

void OpenFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void OpenFile::Adopt(int fd) {
  Close();
  fd_ = fd;
}

void OpenFile::RequireOpen() const {
  if (fd_ < 0) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
}

int64_t OpenFile::Length() const {
  RequireOpen();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    ThrowErrno(errno);
  }
  return static_cast<int64_t>(st.st_size);
}

void BinaryFile::Open(const std::string& path, Options options) {
  Close();
  if (path.empty()) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  int flags = O_RDWR | O_CLOEXEC;
  if (options.create) {
    flags |= O_CREAT;
  }
  if (!options.follow_links) {
    flags |= O_NOFOLLOW;
  }
  if (options.regular_only) {
    // Non-blocking, so that a pipe or a terminal line does not hold the open;
    // the flag is cleared again once the file is known to be regular.
    flags |= O_NONBLOCK | O_NOCTTY;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    int err = errno;
    struct stat st {};
    // A link refused by O_NOFOLLOW (ELOOP) or a directory (EISDIR) gets the
    // plain explanation rather than the errno's.
    if (options.regular_only && (err == ELOOP || err == EISDIR || err == ENXIO) &&
        ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      ThrowNotRegular(path, st.st_mode);
    }
    errno = err;
    ThrowNameError(path);
  }
  if (options.regular_only) {
    KeepOnlyRegular(fd, path);
  }
  Adopt(fd);
}

size_t BinaryFile::ReadSome(int64_t position, std::span<uint8_t> out) const {
  RequireOpen();
  if (position < 1) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  // Nothing lies past the largest position, and a read reaching past it
  // would fail.
  const auto room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - (position - 1));
  const size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), room));
  int error = 0;
  const size_t done = ReadFully(fd(), position - 1, out.first(want), error);
  if (error != 0) {
    ThrowErrno(error);
  }
  return done;
}

size_t ReadFully(int fd, int64_t offset, std::span<uint8_t> out, int& error) {
  return Repeat(out.size(), error, [&](size_t done) {
    return ::pread(fd, out.data() + done, out.size() - done,
                   static_cast<off_t>(offset + static_cast<int64_t>(done)));
  });
}

ssize_t WriteCalls::WriteAt(int fd, const void* data, size_t size, off_t offset) const {
  return ::pwrite(fd, data, size, offset);
}

ssize_t WriteCalls::Write(int fd, const void* data, size_t size) const {
  return ::write(fd, data, size);
}

const WriteCalls& SystemWriteCalls() {
  static const WriteCalls calls;
  return calls;
}

size_t WriteFully(const WriteCalls& calls,
                  int fd,
                  std::optional<int64_t> offset,
                  std::span<const uint8_t> bytes,
                  int& error) {
  return Repeat(bytes.size(), error, [&](size_t done) {
    const uint8_t* rest = bytes.data() + done;
    const size_t left = bytes.size() - done;
    return offset ? calls.WriteAt(fd, rest, left,
                                  static_cast<off_t>(*offset + static_cast<int64_t>(done)))
                  : calls.Write(fd, rest, left);
  });
}

void BinaryFile::ReadAt(int64_t position, std::span<uint8_t> out) const {
  size_t done = ReadSome(position, out);
  if (done < out.size()) {  // an empty span may have no data pointer at all
    std::memset(out.data() + done, 0, out.size() - done);
  }
}

void BinaryFile::WriteAt(int64_t position, std::span<const uint8_t> data) {
  RequireOpen();
  if (position < 1) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  if (data.size() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - (position - 1))) {
    ThrowErrno(EFBIG);  // past the largest file there can be
  }
  int error = 0;
  if (WriteFully(SystemWriteCalls(), fd(), position - 1, data, error) < data.size()) {
    if (error != 0) {
      ThrowErrno(error);
    }
    throw RuntimeError(ErrorCode::kDiskFull);
  }
}

void BinaryFile::SetLength(int64_t length) {
  RequireOpen();
  if (length < 0) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  while (::ftruncate(fd(), static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) {
      ThrowErrno(errno);
    }
  }
}

void InputFile::Open(const std::string& path, Options options) {
  if (!OpenIfPresent(path, options)) {
    ThrowErrno(ENOENT);
  }
}

bool InputFile::OpenIfPresent(const std::string& path, Options options) {
  Close();
  if (path.empty()) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  // Non-blocking, so that naming a pipe cannot hang the program; only a
  // regular file is read (a device such as /dev/zero would never end).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0) {
    // A socket cannot be opened at all (ENXIO); say what it is.
    int err = errno;
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      ThrowNotRegular(path, st.st_mode);
    }
    if (err == ENOENT && !FolderIsMissing(path)) {
      return false;
    }
    errno = err;
    ThrowNameError(path);
  }
  if (options.pipes && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    fd = ReopenPipe(fd, path, st);
  } else {
    KeepOnlyRegular(fd, path);
  }
  Adopt(fd);
  return true;
}

bool InputFile::size_known() const {
  struct stat st {};
  return is_open() && ::fstat(fd(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

size_t InputFile::Read(char* buffer, size_t size) {
  RequireOpen();
  for (;;) {
    ssize_t n = ::read(fd(), buffer, size);
    if (n >= 0) {
      return static_cast<size_t>(n);
    }
    if (errno != EINTR) {
      ThrowErrno(errno);
    }
  }
}

void PreferLargePages(void* data, size_t size) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t last = (begin + size) & ~(kLarge - 1);
  if (first < last) {
    // Only advice: without it the pages are the ordinary ones.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

bool NameExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace tavro::base
