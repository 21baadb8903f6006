#include "script/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/error.h"
#include "base/file.h"

namespace tavro::script {

namespace {

[[noreturn]] void Fail(base::ErrorCode code, const std::string& name) {
  throw base::RuntimeError(code, std::string(base::ErrorMessage(code)) + ": " + name);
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

void ReplaceFile(const std::string& path,
                 std::span<const uint8_t> bytes,
                 const files::FileOps& ops) {
  files::Output out(path, {.in_place_when_rename_loses = true}, ops);
  out.Write(bytes);
  out.Commit(out.kind() == files::Output::Kind::kInPlace ? std::optional<int64_t>(std::ssize(bytes))
                                                         : std::nullopt);
}

}  // namespace tavro::script
