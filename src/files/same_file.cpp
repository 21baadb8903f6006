#include "files/same_file.h"

#include <sys/stat.h>

namespace tavro::files {

namespace {

std::optional<FileId> IdOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileId{st.st_dev, st.st_ino};
}

}  // namespace

bool FileStatus::regular() const {
  return S_ISREG(mode);
}

bool FileStatus::folder() const {
  return S_ISDIR(mode);
}

std::optional<FileStatus> StatusOf(const std::string& name, bool follow_links) {
  struct stat st {};
  if ((follow_links ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st)) != 0) {
    return std::nullopt;
  }
  return FileStatus{.id = {st.st_dev, st.st_ino}, .mode = st.st_mode};
}

std::optional<FileId> RegularFileId(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? IdOf(st) : std::nullopt;
}

std::optional<FileId> RegularFileId(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? IdOf(st) : std::nullopt;
}

bool SameRegularFile(const std::string& a, const std::string& b) {
  const std::optional<FileId> first = RegularFileId(a);
  return first && first == RegularFileId(b);
}

}  // namespace tavro::files
