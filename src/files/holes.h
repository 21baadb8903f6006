#pragma once

#include <cstdint>

namespace tavro::files {

// Where a sparse file's data and holes lie, on an open descriptor: the first
// offset at or after `offset` that holds data (SEEK_DATA), or that lies in a
// hole (SEEK_HOLE; the end counts as one). -1 when the system cannot say,
// errno then telling why: ENXIO for no data from `offset` on, EINVAL or
// EOPNOTSUPP for a file system that keeps no holes.
int64_t NextData(int fd, int64_t offset);
int64_t NextHole(int fd, int64_t offset);

}  // namespace tavro::files
