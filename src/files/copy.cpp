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
#include "base/signal_cleanup.h"

namespace tavro::files {

using base::ErrorCode;
using base::RuntimeError;

int FileOps::CreateNew(const char* path, mode_t mode) const {
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

ssize_t FileOps::CopyRange(int in,
                           off_t* in_offset,
                           int out,
                           off_t* out_offset,
                           size_t size) const {
  return ::copy_file_range(in, in_offset, out, out_offset, size, 0);
}

ssize_t FileOps::WriteAt(int fd, const void* data, size_t size, off_t offset) const {
  return ::pwrite(fd, data, size, offset);
}

int FileOps::Truncate(int fd, off_t length) const {
  return ::ftruncate(fd, length);
}

int FileOps::Sync(int fd) const {
  return ::fsync(fd);
}

int FileOps::Rename(const char* from, const char* to) const {
  return ::rename(from, to);
}

int FileOps::Exchange(const char* a, const char* b) const {
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int FileOps::OpenExisting(const char* path) const {
  return ::open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
}

const FileOps& SystemFileOps() {
  static const FileOps ops;
  return ops;
}

namespace {

// Progress is reported, and the kernel asked for, this much at a time.
constexpr int64_t kChunk = int64_t{8} << 20;
// The buffer of the plain read and write loop.
constexpr size_t kBufferSize = size_t{1} << 20;
constexpr int64_t kMaxPosition = std::numeric_limits<int64_t>::max();
// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

[[noreturn]] void Fail(ErrorCode code, const std::string& name) {
  throw RuntimeError(code, std::string(base::ErrorMessage(code)) + ": " + name);
}

[[noreturn]] void FailErrno(int err, const std::string& name) {
  Fail(base::ErrorFromErrno(err), name);
}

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

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

// Follows `path` while it names a symbolic link and returns the name of what
// the last link points to, which need not exist yet.
std::string ResolveLinks(const std::string& path, const std::string& name) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return current;
    }
    std::vector<char> buffer(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      FailErrno(errno, name);
    }
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.empty() || link[0] == '/') {
      current = link;
    } else {
      current = DirectoryOf(current);
      current += '/';
      current += link;
    }
  }
  FailErrno(ELOOP, name);
}

// A new file beside the one it will replace. Unless it was renamed into
// place, whatever bears its name at the end is removed: the unfinished copy,
// or after a swap the old file.
class TempFile {
 public:
  TempFile(const std::string& directory, mode_t mode, const FileOps& ops, const std::string& name)
      : ops_(ops) {
    auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<uint64_t>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "/.tavro-%012llx.tmp",
                    static_cast<unsigned long long>((seed + attempt * 0x9E3779B97F4A7C15ull) &
                                                    0xFFFFFFFFFFFFull));
      path_ = directory + suffix;
      int fd = ops_.CreateNew(path_.c_str(), mode);
      if (fd >= 0) {
        fd_ = Fd(fd);
        on_signal_.emplace(path_);
        return;
      }
      if (errno != EEXIST) {
        // A missing directory is a path problem, not a missing file.
        FailErrno(errno == ENOENT ? ENOTDIR : errno, name);
      }
    }
    FailErrno(EEXIST, name);
  }
  ~TempFile() {
    if (!path_.empty() && !renamed_) {
      fd_.Reset();
      ::unlink(path_.c_str());
    }
    on_signal_.reset();
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_.get(); }
  int Close() { return fd_.Close(); }
  int RenameTo(const std::string& target) {
    int result = ops_.Rename(path_.c_str(), target.c_str());
    renamed_ = result == 0;
    if (renamed_) {
      on_signal_.reset();  // the name is the target's now
    }
    return result;
  }
  // Swaps this file with `target`, then removes the old one now under our
  // name. Falls back to a rename where the file system cannot swap.
  int ExchangeWith(const std::string& target) {
    if (ops_.Exchange(path_.c_str(), target.c_str()) != 0) {
      if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return RenameTo(target);
      }
      return -1;
    }
    return 0;  // the destructor removes the old file
  }

 private:
  const FileOps& ops_;
  Fd fd_{};
  std::string path_;
  bool renamed_ = false;
  std::optional<base::RemoveOnSignal> on_signal_;
};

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
      off_t data = ::lseek(in_, position, SEEK_DATA);
      off_t hole = total_;
      if (data < 0) {
        if (errno == ENXIO) {
          break;  // nothing but a hole from here on
        }
        if (errno != EINVAL && errno != EOPNOTSUPP) {
          FailErrno(errno, source_);
        }
        data = position;  // no hole information: all of it is data
      } else {
        hole = ::lseek(in_, data, SEEK_HOLE);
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
    size_t written = 0;
    while (written < static_cast<size_t>(got)) {
      ssize_t n = ops_.WriteAt(out_, buffer_.data() + written, static_cast<size_t>(got) - written,
                               position + static_cast<off_t>(written));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        FailErrno(errno, target_);
      }
      if (n == 0) {
        Fail(ErrorCode::kDiskFull, target_);
      }
      written += static_cast<size_t>(n);
    }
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

struct Replacement {
  int in;                         // the file to copy, open
  const struct stat& in_st;       // and what fstat says of it
  const std::string& source;      // its name, for messages
  const std::string& final_path;  // the directory entry to replace
  const std::string& target;      // the target as named, for messages
  bool sync;                      // flush to disk before the rename
  bool may_write_in_place;        // where a rename would lose something
};

// Writes over the existing file `job.final_path` itself, then cuts it to the
// new length and flushes it. The copy is past stopping once it has begun: a
// stopped copy would leave the file part-written.
void WriteInPlace(const Replacement& job, const Progress& progress, const FileOps& ops) {
  Fd out(ops.OpenExisting(job.final_path.c_str()));
  if (out.get() < 0) {
    FailErrno(errno, job.target);
  }
  // Too late to stop once the file is being overwritten.
  const Progress unstoppable = [&progress](int64_t done, int64_t total) {
    base::GoOn(progress, done, total);
    return true;
  };
  Copier(job.in, out.get(), job.in_st.st_size, job.source, job.target, ops, unstoppable,
         /*dense=*/true)
      .Run();
  if (ops.Sync(out.get()) != 0) {
    FailErrno(errno, job.target);
  }
  if (out.Close() != 0) {
    FailErrno(errno, job.target);
  }
}

// Whether the user may write into the folder holding `path`.
bool FolderWritable(const std::string& path) {
  return ::faccessat(AT_FDCWD, DirectoryOf(path).c_str(), W_OK, AT_EACCESS) == 0;
}

// Replaces `job.final_path` with a copy of `job.in`; false when it is that
// very file, which is then left alone.
bool Replace(const Replacement& job, const Progress& progress, const FileOps& ops) {
  const struct stat& in_st = job.in_st;
  struct stat old_st {};
  bool replacing = false;
  if (::lstat(job.final_path.c_str(), &old_st) == 0) {
    if (old_st.st_dev == in_st.st_dev && old_st.st_ino == in_st.st_ino) {
      return false;  // the same file: its data is already there
    }
    if (S_ISDIR(old_st.st_mode) || (!S_ISREG(old_st.st_mode) && !S_ISLNK(old_st.st_mode))) {
      throw RuntimeError(ErrorCode::kPathFileAccessError,
                         base::NotRegularFileMessage(job.target, old_st.st_mode));
    }
    // A link left here is the working copy's: it is replaced, never followed.
    replacing = S_ISREG(old_st.st_mode);
    // A rename needs only the folder's permission; a file the user may not
    // write stays as it is, as it would for a copy written into it.
    if (replacing && ::faccessat(AT_FDCWD, job.final_path.c_str(), W_OK, AT_EACCESS) != 0) {
      FailErrno(errno, job.target);
    }
  } else if (errno != ENOENT) {
    FailErrno(errno, job.target);
  }
  if (replacing && job.may_write_in_place &&
      (old_st.st_nlink > 1 || !FolderWritable(job.final_path))) {
    WriteInPlace(job, progress, ops);
    return true;
  }

  // A new file is made readable for the group and others as the umask allows;
  // a replacement starts private and takes the old file's permissions.
  TempFile temp(DirectoryOf(job.final_path), replacing ? 0600 : 0666, ops, job.target);
  if (replacing) {
    // The owner first: changing it can clear the set-user-ID bits.
    [[maybe_unused]] int ignored = ::fchown(temp.fd(), old_st.st_uid, old_st.st_gid);
    if (::fchmod(temp.fd(), old_st.st_mode & 07777) != 0) {
      FailErrno(errno, job.target);
    }
  }

  Copier(job.in, temp.fd(), in_st.st_size, job.source, job.target, ops, progress).Run();

  if (job.sync && ops.Sync(temp.fd()) != 0) {
    FailErrno(errno, job.target);
  }
  if (temp.Close() != 0) {
    FailErrno(errno, job.target);
  }
  // Without a flush, the working copy is replaced by a swap and not a rename
  // over it: ext4 flushes a file renamed over another to disk at once, which
  // would cost as much as the copy itself.
  int replaced =
      job.sync || !replacing ? temp.RenameTo(job.final_path) : temp.ExchangeWith(job.final_path);
  if (replaced != 0) {
    FailErrno(errno, job.target);
  }
  if (job.sync) {
    // Makes the rename itself durable. The target is already replaced, so a
    // failure here is not worth reporting as a failed save.
    Fd directory(::open(DirectoryOf(job.final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
      ::fsync(directory.get());
    }
  }
  return true;
}

}  // namespace

void CopyIntoWorkingCopy(const std::string& source,
                         const std::string& working_copy_path,
                         const Progress& progress,
                         const FileOps& ops) {
  struct stat in_st {};
  Fd in = OpenSource(source, &in_st);
  // The working copy is scratch space: no flush, so that opening a large
  // file costs no more than copying it.
  Replace({.in = in.get(),
           .in_st = in_st,
           .source = source,
           .final_path = working_copy_path,
           .target = working_copy_path,
           .sync = false,
           .may_write_in_place = false},
          progress, ops);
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
  std::string final_path = ResolveLinks(target, target);
  return Replace({.in = working_copy,
                  .in_st = in_st,
                  .source = working_copy_name,
                  .final_path = final_path,
                  .target = target,
                  .sync = true,
                  .may_write_in_place = true},
                 progress, ops);
}

void WriteWholeFile(const std::string& target, std::string_view data, const FileOps& ops) {
  if (target.empty()) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  const std::string final_path = ResolveLinks(target, target);
  struct stat old_st {};
  bool replacing = false;
  if (::lstat(final_path.c_str(), &old_st) == 0) {
    if (!S_ISREG(old_st.st_mode)) {
      throw RuntimeError(ErrorCode::kPathFileAccessError,
                         base::NotRegularFileMessage(target, old_st.st_mode));
    }
    replacing = true;
    // As for Save: a file the user may not write stays as it is.
    if (::faccessat(AT_FDCWD, final_path.c_str(), W_OK, AT_EACCESS) != 0) {
      FailErrno(errno, target);
    }
  } else if (errno != ENOENT) {
    FailErrno(errno, target);
  }
  TempFile temp(DirectoryOf(final_path), replacing ? 0600 : 0666, ops, target);
  if (replacing) {
    [[maybe_unused]] int ignored = ::fchown(temp.fd(), old_st.st_uid, old_st.st_gid);
    if (::fchmod(temp.fd(), old_st.st_mode & 07777) != 0) {
      FailErrno(errno, target);
    }
  }
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ops.WriteAt(temp.fd(), data.data() + written, data.size() - written,
                                  static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      FailErrno(errno, target);
    }
    if (n == 0) {
      Fail(ErrorCode::kDiskFull, target);
    }
    written += static_cast<size_t>(n);
  }
  if (ops.Sync(temp.fd()) != 0) {
    FailErrno(errno, target);
  }
  if (temp.Close() != 0) {
    FailErrno(errno, target);
  }
  if (temp.RenameTo(final_path) != 0) {
    FailErrno(errno, target);
  }
  Fd directory(::open(DirectoryOf(final_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) {
    ::fsync(directory.get());
  }
}

}  // namespace tavro::files
