#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.h"

namespace tavro::testing {

// The bytes of `text`, for the interfaces that take bytes rather than text.
inline std::vector<uint8_t> BytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Two upper-case hexadecimal digits for each byte of `bytes`, as the hex
// pane and a table's keys write them.
inline std::string HexOf(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    base::AppendHex2(out, static_cast<uint8_t>(c));
  }
  return out;
}

}  // namespace tavro::testing
