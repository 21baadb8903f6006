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
