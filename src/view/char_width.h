#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/unicode.h"

namespace tavro::view {

// UTF-8 and display widths for the view's own texts, on the screen's tables
// (host/unicode.h), so that what the view lays out is what the screen draws.

// The cells a character takes on a terminal: 2 for the East Asian wide and
// full-width characters, 0 for combining marks and zero-width characters, 1
// for the rest. Control characters are the caller's to deal with.
inline int CharWidth(char32_t ch) {
  return host::DisplayWidth(ch);
}

// The character of the UTF-8 text `text` at `pos`, moving `pos` past it. A
// byte that does not start a well-formed character gives U+FFFD and moves
// `pos` by one.
inline char32_t NextChar(std::string_view text, size_t& pos) {
  const host::Utf8Char c = host::DecodeUtf8(text, pos);
  pos += c.length;
  return c.valid ? c.ch : host::kReplacement;
}

// Appends the UTF-8 form of `ch` to `out`.
inline void AppendUtf8(char32_t ch, std::string& out) {
  host::AppendUtf8(out, ch);
}

}  // namespace tavro::view
