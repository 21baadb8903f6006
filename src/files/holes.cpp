#include "files/holes.h"

#include <unistd.h>

namespace tavro::files {

int64_t NextData(int fd, int64_t offset) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

int64_t NextHole(int fd, int64_t offset) {
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
  return at < 0 ? -1 : static_cast<int64_t>(at);
}

}  // namespace tavro::files
