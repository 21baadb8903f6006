#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavro::testing {

// The bytes of `text`, for the interfaces that take bytes rather than text.
inline std::vector<uint8_t> BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace tavro::testing
