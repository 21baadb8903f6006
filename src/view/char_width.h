#pragma once

#include <cstddef>
#include <string_view>

namespace tavro::view {

// The cells a character takes on a terminal: 2 for the East Asian wide and
// full-width characters (kanji, kana, hangul, full-width forms, most emoji),
// 0 for combining marks and zero-width characters, 1 for the rest. Control
// characters are the caller's to deal with. A table of its own rather than
// wcwidth, so that widths do not depend on the locale.
int CharWidth(char32_t ch);

// The character of the UTF-8 text `text` at `pos`, moving `pos` past it. A
// byte that does not start a well-formed character gives U+FFFD and moves
// `pos` by one.
char32_t NextChar(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `ch` to `out`.
void AppendUtf8(char32_t ch, std::string& out);

}  // namespace tavro::view
