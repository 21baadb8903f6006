#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavro::base {

// The replacement character, shown for bytes that are not UTF-8.
constexpr char32_t kReplacement = U'\uFFFD';

// One character read from UTF-8 text: its code point and the bytes it took.
// A byte that does not begin a well-formed sequence (a stray continuation, an
// overlong form, a surrogate, past U+10FFFF, cut short) is one invalid byte.
struct Utf8Char {
  char32_t ch = 0;
  size_t length = 1;
  bool valid = true;
};

// The character at byte `pos` of `text` (pos < text.size()).
Utf8Char DecodeUtf8(std::string_view text, size_t pos);

// The character of `text` at `pos`, moving `pos` past it: U+FFFD for a byte
// that does not begin a well-formed character, which moves `pos` by one.
inline char32_t NextChar(std::string_view text, size_t& pos) {
  const Utf8Char c = DecodeUtf8(text, pos);
  pos += c.length;
  return c.valid ? c.ch : kReplacement;
}

void AppendUtf8(std::string& out, char32_t ch);

// A block of code points, `first` to `last` both included.
struct CodeRange {
  char32_t first = 0;
  char32_t last = 0;
};
// Whether `ch` lies in one of `ranges`, which are in order and apart.
bool InRanges(std::span<const CodeRange> ranges, char32_t ch);

// What Utf8FromCp437 makes of the codes below 0x80.
enum class Cp437Controls {
  kAsGlyphs,  // the glyphs the screen shows for them (0x01 ☺ ... 0x7F ⌂), as a caption shows them
  kAsIs,      // ASCII, control characters as themselves, as a table's text means them
};

// Code page 437 text (one byte a character) as UTF-8.
std::string Utf8FromCp437(std::string_view text, Cp437Controls low = Cp437Controls::kAsGlyphs);
// The same, appended to `out`.
void AppendUtf8FromCp437(std::string& out, std::string_view text, Cp437Controls low);

// UTF-8 text in code page 437 for a view of it: a character code page 437
// lacks, and a byte that is not UTF-8, become '?'.
std::string Cp437FromUtf8(std::string_view text);

// The cells a character takes on a terminal: 2 for East Asian wide and
// fullwidth characters, 0 for combining marks and other characters that take
// no cell of their own, 1 for the rest. From a table of our own, so that the
// screen model is the same whatever the locale.
int CharCells(char32_t ch);

// The character a cell shows for `ch`: control characters (below U+0020,
// U+007F to U+009F) as '.', so that none reaches the terminal, and what is no
// character at all (surrogates, past U+10FFFF) as the replacement character.
char32_t ShownChar(char32_t ch);

// The cells UTF-8 text takes when shown.
int64_t TextCells(std::string_view utf8);

}  // namespace tavro::base
