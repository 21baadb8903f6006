#include "script/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "base/file.h"

namespace tavro::script {

namespace {

[[noreturn]] void Fail(base::ErrorCode code, const std::string& name) {
  throw base::RuntimeError(code, std::string(base::ErrorMessage(code)) + ": " + name);
}

// Writes all of `bytes` to `fd`, as many writes as it takes; a failure is
// told with `name`.
void WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& name) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      Fail(n < 0 ? base::ErrorFromErrno(errno) : base::ErrorCode::kDiskFull, name);
    }
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  // Copied from a mapping: one pass over the data, not a zeroing and a read.
  const MappedFile file(path);
  const std::string_view bytes = file.bytes();
  std::vector<uint8_t> data;
  data.reserve(bytes.size());
  PreferLargePages(data);
  data.assign(bytes.begin(), bytes.end());
  return data;
}

void PreferLargePages(std::vector<uint8_t>& bytes) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(bytes.data() + bytes.size());
  const auto end = reinterpret_cast<uintptr_t>(bytes.data() + bytes.capacity());
  const uintptr_t first = (begin + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t last = end & ~(kLarge - 1);
  if (first < last) {
    // Only advice: without it the pages are the ordinary ones.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

MappedFile::MappedFile(const std::string& path) {
  base::InputFile file;
  file.Open(path);  // the checks and messages of any file read
  size_ = static_cast<size_t>(file.Length());
  if (size_ == 0) {
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(base::ErrorFromErrno(errno), path);
  }
  data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  const int err = errno;
  ::close(fd);
  if (data_ == MAP_FAILED) {
    data_ = nullptr;
    size_ = 0;
    Fail(base::ErrorFromErrno(err), path);
  }
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) {
    ::munmap(data_, size_);
  }
}

// Save copies from an open file, so the new contents are an anonymous file
// in memory.
PendingFile::PendingFile(std::string name) : name_(std::move(name)) {
  fd_ = ::memfd_create("tavro-pending", MFD_CLOEXEC);
  if (fd_ < 0) {
    Fail(base::ErrorFromErrno(errno), name_);
  }
}

PendingFile::~PendingFile() {
  ::close(fd_);
}

void PendingFile::Write(std::span<const uint8_t> bytes) {
  WriteAll(fd_, bytes, name_);
}

void PendingFile::Commit(const std::string& path, const files::FileOps& ops) {
  files::SaveWorkingCopy(fd_, name_, path, {}, ops);
}

NewFile::NewFile(const std::string& path) {
  std::error_code error;
  // A link is followed, so that the file it points to is the one replaced.
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  path_ = error ? path : target.string();
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  temp_ = (folder.empty() ? std::string(".") : folder) + "/.tavro-script-XXXXXX";
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    Fail(base::ErrorFromErrno(errno), path);
  }
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path_.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd_, mode) != 0) {
    Fail(base::ErrorFromErrno(errno), path);
  }
}

NewFile::~NewFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!committed_) {
    ::unlink(temp_.c_str());
  }
}

void NewFile::Write(std::span<const uint8_t> bytes) {
  WriteAll(fd_, bytes, path_);
}

void NewFile::Commit() {
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
    Fail(base::ErrorFromErrno(errno), path_);
  }
  committed_ = true;
}

void ReplaceFile(const std::string& path,
                 std::span<const uint8_t> bytes,
                 const files::FileOps& ops) {
  PendingFile file(path);
  file.Write(bytes);
  file.Commit(path, ops);
}

}  // namespace tavro::script
