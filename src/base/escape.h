#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::base {

// `text` made safe to print on a terminal: control characters (C0, DEL and
// C1, and bytes that are not UTF-8) become escapes such as \e, \t, \n, \x07,
// and the format controls (IsFormatControl) \u202e, or \U000e0001 past
// U+FFFF; a backslash is doubled so that no escape can be forged. Printable
// UTF-8, accented letters included, is kept as it is.
std::string EscapeControls(std::string_view text);

// Unicode's format characters and line and paragraph separators (general
// categories Cf, Zl and Zp): invisible, and some reorder or break the line
// they stand in (U+202E, U+2066, U+2028, U+FEFF, the tags U+E0020 on).
bool IsFormatControl(char32_t ch);

// Only the format controls of `text` escaped, as EscapeControls escapes
// them, the rest kept byte for byte: for text shown in the window, where
// the screen takes care of the other controls.
std::string EscapeFormatControls(std::string_view text);

// A name quoted for a line of text that a program reads back, such as a
// script's first line: in double quotes, escaped as EscapeControls escapes
// it, a double quote as \".
std::string QuotedName(std::string_view name);
// The name that QuotedName quoted, from `text` at its opening quote: the
// name, and in `length` how many bytes the quoted form took. Nothing for
// text that is no quoted name.
std::optional<std::string> UnquotedName(std::string_view text, size_t* length = nullptr);

}  // namespace tavro::base
