#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tavro::base {

// «: the mark before the end of a text cut at its start, in code page 437.
inline constexpr uint8_t kMoreMark = 0xAE;

// The glyph of each code; see Cp437ToUnicode.
extern const std::array<char32_t, 256> kCp437Glyphs;

// The character that code page 437 shows for a byte. Every code has a
// printable glyph, so a cell never sends a control character to the terminal:
// 0 is a blank, 1 to 31 and 127 are the classic symbols. Inline, as every
// cell of code page 437 text drawn goes through it.
inline char32_t Cp437ToUnicode(uint8_t code) {
  return kCp437Glyphs[code];
}

// The byte whose glyph is `ch`, or nothing when code page 437 has no such
// glyph. A blank maps to 32, never to 0.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

}  // namespace tavro::base
