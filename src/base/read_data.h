#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tavro::base {

// Reads up to out.size() bytes of some data from `offset` (counted from 0)
// on; returns how many there were, fewer only at the data's end. The one
// shape every reader of a file or of bytes in memory takes: the page view,
// Find, token starts, dump and insert hand the same readers to each other.
using ReadData = std::function<size_t(int64_t offset, std::span<uint8_t> out)>;

// Reads `bytes` in memory as data that holds them: none past their end.
// `bytes` must outlive the reader.
inline ReadData MemoryData(std::span<const uint8_t> bytes) {
  return [bytes](int64_t offset, std::span<uint8_t> out) {
    const size_t from = std::min(static_cast<size_t>(offset), bytes.size());
    const size_t n = std::min(out.size(), bytes.size() - from);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, out.begin());
    return n;
  };
}

}  // namespace tavro::base
