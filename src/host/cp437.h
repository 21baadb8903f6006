#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::host {

// The character that code page 437 shows for a byte. Every code has a
// printable glyph, so a cell never sends a control character to the terminal:
// 0 is a blank, 1 to 31 and 127 are the classic symbols.
char32_t Cp437ToUnicode(uint8_t code);

// The byte whose glyph is `ch`, or nothing when code page 437 has no such
// glyph. A blank maps to 32, never to 0.
std::optional<uint8_t> UnicodeToCp437(char32_t ch);

// A file name typed into the program, in code page 437, as the file system
// spells it: UTF-8. ASCII stays as it is.
std::string PathFromText(std::string_view text);

// A file system name (UTF-8) as the program shows it; a character code page
// 437 lacks, or a byte that is not UTF-8, becomes '?'.
std::string TextFromPath(std::string_view path);

}  // namespace tavro::host
