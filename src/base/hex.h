#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::base {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit in either case, or -1.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// A byte as two upper-case hexadecimal digits: 00, 0A, 7F.
inline void AppendHex2(std::string& out, uint8_t b) {
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 15];
}
inline std::string Hex2(uint8_t b) {
  return {kHexDigits[b >> 4], kHexDigits[b & 15]};
}

// How a text shows a raw byte, where no text stands for it: <$XX>.
inline constexpr size_t kByteEscapeSize = 5;
inline constexpr std::array<char, kByteEscapeSize> ByteEscape(uint8_t b) {
  return {'<', '$', kHexDigits[b >> 4], kHexDigits[b & 15], '>'};
}
inline void AppendByteEscape(std::string& out, uint8_t b) {
  const std::array<char, kByteEscapeSize> escape = ByteEscape(b);
  out.append(escape.data(), escape.size());
}
// The byte of an escape <$XX> (digits of either case) at text[pos], if one
// stands there.
inline std::optional<uint8_t> ByteEscapeAt(std::string_view text, size_t pos) {
  if (pos + kByteEscapeSize > text.size() || text[pos] != '<' || text[pos + 1] != '$' ||
      text[pos + 4] != '>') {
    return std::nullopt;
  }
  const int high = HexDigitValue(text[pos + 2]);
  const int low = HexDigitValue(text[pos + 3]);
  if (high < 0 || low < 0) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(high * 16 + low);
}

}  // namespace tavro::base
