#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::editor {

// The text of a table made from a font, a line `KEY=text` a code.

// A code's key: two hex digits, four for a code over 0xFF.
std::string CodeKey(int64_t code);

// A table file's bytes as line-format text ("" for no file yet): a table in
// the line format as it is, a 256-field table as a line for each entry that
// has text.
std::string AsLineText(std::string_view table_file);

// The text of the line for `key` (hex digits, either case), if there is one.
std::optional<std::string> EntryOf(std::string_view text, std::string_view key);

// `text` with `key` giving `value`: its line replaced where it has one, else
// a line added at the end; every other line kept as it is.
std::string WithEntry(std::string_view text, std::string_view key, std::string_view value);

}  // namespace tavro::editor
