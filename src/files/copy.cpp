#include "files/copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "files/holes.h"
#include "files/journal.h"
#include "files/write_all.h"

namespace tavro::files {

using base::ErrorCode;
using base::RuntimeError;

namespace {

// Progress is reported, and the kernel asked for, this much at a time.
constexpr int64_t kChunk = int64_t{8} << 20;
// The buffer of the plain read and write loop.
constexpr size_t kBufferSize = size_t{1} << 20;
constexpr int64_t kMaxPosition = std::numeric_limits<int64_t>::max();

[[noreturn]] void FailShort(const std::string& source) {
  throw RuntimeError(ErrorCode::kDeviceIoError,
                     "The copy came out shorter than " + source + "; it changed while it was read");
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  // Closes and reports what close reports: on some file systems the last
  // write error only shows here.
  int Close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_ = -1;
};

// Opens the file to be copied, refusing anything but a regular file before it
// is read. O_NONBLOCK keeps a pipe or a terminal line from holding up the open.
Fd OpenSource(const std::string& name, struct stat* st) {
  if (name.empty()) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    // A socket cannot be opened at all (ENXIO); say what it is.
    const int err = errno;
    if (err == ENXIO && ::stat(name.c_str(), st) == 0 && !S_ISREG(st->st_mode)) {
      throw RuntimeError(ErrorCode::kPathFileAccessError,
                         base::NotRegularFileMessage(name, st->st_mode));
    }
    FailErrno(err, name);
  }
  if (::fstat(fd.get(), st) != 0) {
    FailErrno(errno, name);
  }
  if (!S_ISREG(st->st_mode)) {
    throw RuntimeError(ErrorCode::kPathFileAccessError,
                       base::NotRegularFileMessage(name, st->st_mode));
  }
  int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    FailErrno(errno, name);
  }
  return fd;
}

// Whether copy_file_range failed only because it cannot serve these files, so
// that the plain loop can take over.
bool KernelCopyUnsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == ENOTSUP;
}

class Copier {
 public:
  Copier(int in,
         int out,
         int64_t total,
         const std::string& source,
         const std::string& target,
         const FileOps& ops,
         const Progress& progress,
         bool dense = false)
      : in_(in),
        out_(out),
        total_(total),
        source_(source),
        target_(target),
        ops_(ops),
        progress_(progress),
        dense_(dense) {}

  // Copies the data segments only, so holes stay holes, and then sets the
  // length, which also makes a hole at the end. A dense copy, over a file
  // that has data of its own, writes the holes too.
  void Run() {
    int64_t position = 0;
    if (dense_) {
      CopySegment(0, total_);
      position = total_;
    }
    while (position < total_) {
      int64_t data = NextData(in_, position);
      int64_t hole = total_;
      if (data < 0) {
        if (errno == ENXIO) {
          break;  // nothing but a hole from here on
        }
        if (errno != EINVAL && errno != EOPNOTSUPP) {
          FailErrno(errno, source_);
        }
        data = position;  // no hole information: all of it is data
      } else {
        hole = NextHole(in_, data);
        if (hole < 0) {
          FailErrno(errno, source_);
        }
      }
      if (data >= total_) {
        break;
      }
      hole = std::min<int64_t>(hole, total_);
      CopySegment(data, hole);
      position = hole;
    }
    const int64_t end = CopyTail(total_);
    if (ops_.Truncate(out_, end) != 0) {
      FailErrno(errno, target_);
    }
    struct stat st {};
    if (::fstat(in_, &st) != 0) {
      FailErrno(errno, source_);
    }
    if (st.st_size < total_) {
      FailShort(source_);
    }
    Report(end, end);
  }

 private:
  void Report(int64_t done, int64_t total) const {
    if (!base::GoOn(progress_, done, total)) {
      throw CopyStopped();
    }
  }

  // Reads on past the size the source reported until it ends: files under
  // /proc report 0 bytes and have data. For other files this is one read
  // that finds the end.
  int64_t CopyTail(int64_t position) {
    while (position < kMaxPosition) {
      const int64_t n = LoopCopy(position, kBufferSize, /*may_end=*/true);
      if (n == 0) {
        return position;
      }
      position += n;
      Report(position, position);
    }
    return position;
  }

  void CopySegment(int64_t from, int64_t to) {
    int64_t position = from;
    while (position < to) {
      size_t size = static_cast<size_t>(std::min(to - position, kChunk));
      position += kernel_ ? KernelCopy(position, size) : LoopCopy(position, size);
      Report(position, total_);
    }
  }

  // One call to copy_file_range; it may copy less than asked, and the caller
  // asks again for the rest. Falls back to the loop when unsupported.
  int64_t KernelCopy(int64_t position, size_t size) {
    for (;;) {
      off_t in_offset = position;
      off_t out_offset = position;
      ssize_t n = ops_.CopyRange(in_, &in_offset, out_, &out_offset, size);
      if (n > 0) {
        return n;
      }
      if (n == 0) {
        FailShort(source_);
      }
      if (errno == EINTR) {
        continue;
      }
      if (KernelCopyUnsupported(errno)) {
        kernel_ = false;
        return LoopCopy(position, size);
      }
      // The error may concern either file; a read error names the source.
      FailErrno(errno, errno == EIO ? source_ : target_);
    }
  }

  // Copies up to `size` bytes at `position`. Finding the end there is a
  // short copy unless `may_end`; then it returns 0.
  int64_t LoopCopy(int64_t position, size_t size, bool may_end = false) {
    if (buffer_.empty()) {
      buffer_.resize(kBufferSize);
    }
    // A read may not reach past the largest position there can be.
    size_t want = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(std::min(size, buffer_.size())), kMaxPosition - position));
    ssize_t got;
    do {
      got = ::pread(in_, buffer_.data(), want, position);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      FailErrno(errno, source_);
    }
    if (got == 0 && !may_end) {
      FailShort(source_);
    }
    WriteAll(ops_, out_, position, std::span(buffer_).first(static_cast<size_t>(got)), target_);
    return got;
  }

  const int in_;
  const int out_;
  const int64_t total_;
  const std::string& source_;
  const std::string& target_;
  const FileOps& ops_;
  const Progress& progress_;
  const bool dense_;
  bool kernel_ = true;
  std::vector<uint8_t> buffer_;
};

// Whether `path` names the same file as the one open as `fd`.
bool SameFile(const std::string& path, const struct stat& st) {
  struct stat other {};
  return ::lstat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
         other.st_ino == st.st_ino;
}

// A device or a pipe takes the data in order, with no holes to skip.
void CopyInOrder(int in, int64_t total, Output& out, const std::string& source) {
  std::vector<uint8_t> buffer(kBufferSize);
  for (int64_t position = 0; position < total;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(total - position, kBufferSize));
    ssize_t got;
    do {
      got = ::pread(in, buffer.data(), want, position);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      FailErrno(errno, source);
    }
    if (got == 0) {
      FailShort(source);
    }
    out.Write(std::span(buffer.data(), static_cast<size_t>(got)));
    position += got;
  }
}

}  // namespace

void CopyIntoWorkingCopy(const std::string& source,
                         const std::string& working_copy_path,
                         const Progress& progress,
                         const FileOps& ops) {
  struct stat in_st {};
  Fd in = OpenSource(source, &in_st);
  if (SameFile(working_copy_path, in_st)) {
    return;  // the data is there already
  }
  // The working copy is scratch space: no flush, so that opening a large
  // file costs no more than copying it; a link planted in its place is
  // replaced, never written through.
  Output out(working_copy_path,
             {.follow_links = false, .sync = false, .exchange = true, .into_devices = false}, ops);
  Copier(in.get(), out.fd(), in_st.st_size, source, working_copy_path, ops, progress).Run();
  out.Commit();
}

bool SaveWorkingCopy(int working_copy,
                     const std::string& working_copy_name,
                     const std::string& target,
                     const Progress& progress,
                     const FileOps& ops) {
  if (target.empty() || working_copy < 0) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  struct stat in_st {};
  if (::fstat(working_copy, &in_st) != 0) {
    FailErrno(errno, working_copy_name);
  }
  if (SameFile(ResolveLinks(target, target), in_st)) {
    return false;  // the same file: its data is already there
  }
  Output out(target, {.in_place_when_rename_loses = true, .wait_for_reader = false}, ops);
  switch (out.kind()) {
    case Output::Kind::kDirect:
      CopyInOrder(working_copy, in_st.st_size, out, working_copy_name);
      break;
    case Output::Kind::kInPlace: {
      // Locked until the file is closed, so that no other program takes a
      // journal of it for a dead write meanwhile, nor writes it too.
      const WriteLock lock(out.fd(), out.name());
      // Too late to stop once the file is being overwritten.
      const Progress unstoppable = [&progress](int64_t done, int64_t total) {
        base::GoOn(progress, done, total);
        return true;
      };
      Copier(working_copy, out.fd(), in_st.st_size, working_copy_name, target, ops, unstoppable,
             /*dense=*/true)
          .Run();
      out.Commit();
      return true;
    }
    case Output::Kind::kNewFile:
      Copier(working_copy, out.fd(), in_st.st_size, working_copy_name, target, ops, progress).Run();
      break;
  }
  out.Commit();
  return true;
}

void WriteWholeFile(const std::string& target, std::string_view data, const FileOps& ops) {
  Output out(target, {.wait_for_reader = false}, ops);
  out.Write({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  out.Commit();
}

}  // namespace tavro::files
