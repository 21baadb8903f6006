#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tavro::testing {

// Reads `data` as a file that holds it: the bytes from `offset` on, as many
// as fit, none past the end. `data` must outlive the reader.
inline std::function<size_t(int64_t, std::span<uint8_t>)> MemoryReader(
    std::span<const uint8_t> data) {
  return [data](int64_t offset, std::span<uint8_t> out) {
    if (offset >= std::ssize(data)) {
      return size_t{0};
    }
    const size_t n = std::min(out.size(), data.size() - static_cast<size_t>(offset));
    std::copy_n(data.begin() + offset, n, out.begin());
    return n;
  };
}

}  // namespace tavro::testing
