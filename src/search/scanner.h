#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>

#include "base/progress.h"
#include "base/read_data.h"
#include "files/holes.h"
#include "search/pattern.h"

namespace tavro::search {

template <typename F>
concept ReadCallable = std::is_invocable_r_v<size_t, F&, int64_t, std::span<uint8_t>>;

// Where a search reads its bytes.
struct Reader {
  // For a sparse file: the first offset at or after `offset` that holds data
  // (SEEK_DATA), or that lies in a hole (SEEK_HOLE; the end counts as one);
  // -1 when that is not known.
  using SeekFn = std::function<int64_t(int64_t offset)>;

  // A bare read function is a reader of a file without holes.
  template <ReadCallable F>
  Reader(F read_fn) : read(std::move(read_fn)) {}
  Reader(base::ReadData read_fn, SeekFn data_fn, SeekFn hole_fn)
      : read(std::move(read_fn)), next_data(std::move(data_fn)), next_hole(std::move(hole_fn)) {}

  base::ReadData read;
  SeekFn next_data;  // both empty: no holes are known, every byte is read
  SeekFn next_hole;
};

// Fills `out` from `offset` on with as many reads as it takes; returns how
// many bytes it got, fewer than out.size() only at the end of the data.
size_t ReadBlock(const Reader& reader, int64_t offset, std::span<uint8_t> out);

// How a block walk ended.
enum class WalkEnd : uint8_t { kEnd, kStopped, kCancelled };

// Reads bytes [start, length) of `reader` in blocks of at least `block_size`
// bytes that overlap by `overlap` bytes, so that anything up to overlap + 1
// bytes long lies whole in some block, and hands each to `visit(bytes,
// count, offset of bytes[0])`, which returns false to stop the walk. With
// `skip_holes`, the holes the reader knows of are passed over, less the
// overlap before the data that follows them. `progress` runs between blocks.
WalkEnd WalkBlocks(const Reader& reader,
                   int64_t start,
                   int64_t length,
                   size_t block_size,
                   int64_t overlap,
                   bool skip_holes,
                   const std::function<bool(const uint8_t*, size_t, int64_t)>& visit,
                   const base::Progress& progress);

// A reader over any file with ReadSome(offset counted from 0, span), such
// as files::WorkingCopy; one that also has fd() lets the search skip the
// holes of a sparse file. The file must outlive the reader.
template <typename File>
Reader ReaderOf(const File& file) {
  auto read = [&file](int64_t offset, std::span<uint8_t> out) {
    return file.ReadSome(offset, out);
  };
  if constexpr (requires { file.fd(); }) {
    return Reader(
        read, [&file](int64_t offset) { return files::NextData(file.fd(), offset); },
        [&file](int64_t offset) { return files::NextHole(file.fd(), offset); });
  } else {
    return Reader(read);
  }
}

struct SearchResult {
  enum class Status { kFound, kNotFound, kCancelled };

  static SearchResult Found(int64_t offset) { return {Status::kFound, offset}; }
  static SearchResult NotFound() { return {Status::kNotFound, -1}; }
  static SearchResult Cancelled() { return {Status::kCancelled, -1}; }

  Status status = Status::kNotFound;
  int64_t offset = -1;  // the match's first byte, counted from 0; -1 unless found

  bool found() const { return status == Status::kFound; }
  bool operator==(const SearchResult&) const = default;
};

// About the block size at which reading and matching were fastest.
inline constexpr size_t kBlockSize = 64 * 1024;

// The first match of `pattern` that begins at offset `start` or later and
// ends at or before `length` (the size of the data, read once by the caller).
// Reads in blocks of `block_size` bytes (at least the pattern's length), one
// read per block, each overlapping the one before by the pattern's length - 1
// so that a match across a block edge is found. Holes the reader knows of
// are skipped when the pattern cannot match a run of zero bytes. An empty
// pattern is found at `start` when start < length.
SearchResult Find(const Pattern& pattern,
                  const Reader& reader,
                  int64_t start,
                  int64_t length,
                  const base::Progress& progress = {},
                  size_t block_size = kBlockSize);

}  // namespace tavro::search
