#include "files/output.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/signal_cleanup.h"
#include "files/write_all.h"

namespace tavro::files {

using base::ErrorCode;
using base::RuntimeError;

int FileOps::CreateNew(const char* path, mode_t mode) const {
  return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
}

ssize_t FileOps::CopyRange(int in,
                           off_t* in_offset,
                           int out,
                           off_t* out_offset,
                           size_t size) const {
  return ::copy_file_range(in, in_offset, out, out_offset, size, 0);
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

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

[[noreturn]] void FailNotRegular(const std::string& name, mode_t mode) {
  throw RuntimeError(ErrorCode::kPathFileAccessError, base::NotRegularFileMessage(name, mode));
}

// Whether the user may write into the folder holding `path`.
bool FolderWritable(const std::string& path) {
  return ::faccessat(AT_FDCWD, FolderOf(path).c_str(), W_OK, AT_EACCESS) == 0;
}

void SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

std::string ResolveLinks(const std::string& path, const std::string& name) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return current;
    }
    std::vector<char> buffer(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      FailErrno(errno, name);
    }
    std::string link(buffer.data(), static_cast<size_t>(n));
    if (link.empty() || link[0] == '/') {
      current = link;
    } else {
      current = FolderOf(current);
      current += '/';
      current += link;
    }
  }
  FailErrno(ELOOP, name);
}

Output::Output(const std::string& target, const OutputRule& rule, const FileOps& ops)
    : name_(target), rule_(rule), ops_(ops) {
  if (target.empty()) {
    throw RuntimeError(ErrorCode::kBadFileNameOrNumber);
  }
  if (target == "-" && rule.into_devices) {
    kind_ = Kind::kDirect;
    fd_ = STDOUT_FILENO;
    own_fd_ = false;
    return;
  }
  path_ = rule.follow_links ? ResolveLinks(target, target) : target;
  if (::lstat(path_.c_str(), &old_) != 0) {
    if (errno != ENOENT) {
      FailErrno(errno, name_);
    }
    old_ = {};
    OpenNewFile();
    return;
  }
  const mode_t mode = old_.st_mode;
  if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode)) {
    if (!rule.into_devices) {
      FailNotRegular(name_, mode);
    }
    OpenDirect();
    return;
  }
  if (S_ISLNK(mode)) {
    old_ = {};  // a link not followed is replaced, and nothing of it kept
    OpenNewFile();
    return;
  }
  if (!S_ISREG(mode)) {
    FailNotRegular(name_, mode);
  }
  // A rename needs only the folder's permission; a file the user may not
  // write stays as it is, as it would for a copy written into it.
  if (::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0) {
    FailErrno(errno, name_);
  }
  if (rule.in_place_when_rename_loses && (old_.st_nlink > 1 || !FolderWritable(path_))) {
    OpenInPlace();
    return;
  }
  OpenNewFile();
}

void Output::OpenNewFile() {
  kind_ = Kind::kNewFile;
  const bool replacing = old_.st_nlink > 0;
  // A new file is made readable for the group and others as the umask
  // allows; a replacement starts private and takes the old file's
  // permissions.
  const mode_t mode = replacing ? 0600 : 0666;
  const auto seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(::getpid()) << 32);
  const std::string folder = FolderOf(path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "/.tavro-%012llx.tmp",
                  static_cast<unsigned long long>((seed + attempt * 0x9E3779B97F4A7C15ull) &
                                                  0xFFFFFFFFFFFFull));
    temp_ = folder + suffix;
    fd_ = ops_.CreateNew(temp_.c_str(), mode);
    if (fd_ >= 0) {
      on_signal_ = std::make_unique<base::RemoveOnSignal>(temp_);
      break;
    }
    if (errno != EEXIST) {
      // A missing folder is a path problem, not a missing file.
      temp_.clear();
      FailErrno(errno == ENOENT ? ENOTDIR : errno, name_);
    }
  }
  if (fd_ < 0) {
    temp_.clear();
    FailErrno(EEXIST, name_);
  }
  if (replacing && rule_.release_old_pages) {
    // Read only, and only to advise: a failure costs nothing but the time.
    if (const int old = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        old >= 0) {
      ::posix_fadvise(old, 0, 0, POSIX_FADV_DONTNEED);
      ::close(old);
    }
  }
  if (replacing) {
    // The owner first: changing it can clear the set-user-ID bits.
    [[maybe_unused]] const int ignored = ::fchown(fd_, old_.st_uid, old_.st_gid);
    if (::fchmod(fd_, old_.st_mode & 07777) != 0) {
      FailErrno(errno, name_);
    }
  }
}

void Output::OpenInPlace() {
  kind_ = Kind::kInPlace;
  fd_ = ops_.OpenExisting(path_.c_str());
  if (fd_ < 0) {
    FailErrno(errno, name_);
  }
}

void Output::OpenDirect() {
  kind_ = Kind::kDirect;
  // Non-blocking, so that a pipe with no reader cannot hold the open.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0 && errno == ENXIO && S_ISFIFO(old_.st_mode) && rule_.wait_for_reader) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd_ < 0) {
    if (errno == ENXIO && S_ISFIFO(old_.st_mode)) {
      throw RuntimeError(ErrorCode::kPathFileAccessError,
                         name_ + " is a pipe that no program reads from");
    }
    FailErrno(errno, name_);
  }
  const int status = ::fcntl(fd_, F_GETFL);
  if (status < 0 || ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) != 0) {
    FailErrno(errno, name_);
  }
}

Output::~Output() {
  if (fd_ >= 0 && own_fd_) {
    ::close(fd_);
  }
  if (kind_ == Kind::kNewFile && !committed_ && !temp_.empty()) {
    ::unlink(temp_.c_str());
  }
}

void Output::Write(std::span<const uint8_t> bytes) {
  WriteAll(ops_, fd_, kind_ == Kind::kDirect ? std::nullopt : std::optional(written_), bytes,
           name_);
  written_ += std::ssize(bytes);
}

void Output::ReadBack(int64_t at, std::span<uint8_t> out) const {
  ReadBackAll(fd_, at, out, name_);
}

void Output::Commit(std::optional<int64_t> length) {
  if (kind_ == Kind::kDirect) {
    committed_ = true;
    return;
  }
  if (length && ops_.Truncate(fd_, static_cast<off_t>(*length)) != 0) {
    FailErrno(errno, name_);
  }
  if (rule_.sync && ops_.Sync(fd_) != 0) {
    FailErrno(errno, name_);
  }
  // Closed and its result looked at: on some file systems the last write
  // error shows only here.
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) {
    FailErrno(errno, name_);
  }
  if (kind_ == Kind::kInPlace) {
    committed_ = true;
    return;
  }
  const bool replacing = old_.st_nlink > 0;
  bool swapped = false;
  if (rule_.exchange && replacing) {
    if (ops_.Exchange(temp_.c_str(), path_.c_str()) == 0) {
      swapped = true;
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      FailErrno(errno, name_);
    }
  }
  if (!swapped && ops_.Rename(temp_.c_str(), path_.c_str()) != 0) {
    FailErrno(errno, name_);
  }
  committed_ = true;
  on_signal_.reset();  // the name is the target's now
  if (swapped) {
    ::unlink(temp_.c_str());  // the old file, now under the new one's name
  }
  if (rule_.sync) {
    // Makes the rename itself durable. The target is already replaced, so a
    // failure here is not worth reporting as a failed write.
    SyncFolder(path_);
  }
}

}  // namespace tavro::files
