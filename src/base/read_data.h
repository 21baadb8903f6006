#pragma once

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

}  // namespace tavro::base
