#pragma once

#include <string>
#include <string_view>

namespace tavro::base {

// `text` made safe to print on a terminal: control characters (C0, DEL and
// C1, and bytes that are not UTF-8) become escapes such as \e, \t, \n, \x07;
// a backslash is doubled so that no escape can be forged. Printable UTF-8,
// accented letters included, is kept as it is.
std::string EscapeControls(std::string_view text);

}  // namespace tavro::base
