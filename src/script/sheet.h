#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_format.h"

namespace tavro::script {

// A script as a spreadsheet: CSV (RFC 4180, lines ended CR LF) or TSV (tab,
// line break and backslash written \t, \n, \\).
enum class SheetFormat : uint8_t { kCsv, kTsv };

// The first row, the columns' names.
inline constexpr std::string_view kSheetColumns[] = {"offset",   "length", "end",
                                                     "pointers", "text",   "translation"};

// The sheet of `script`: the column names, then a row "pointers" with the
// table in `text` for each pointer table, then one row a string: its offset
// and length as the string's header gives them, its end in hexadecimal, the
// indexes of the pointers that name it (blank-separated), its text as the
// script's "> " lines give it (line breaks as line breaks), and an empty
// translation. A cell that a spreadsheet would take for a formula (= + - @)
// is written with a ' in front. `bom`: a UTF-8 byte order mark first.
std::string SheetOfScript(const Script& script, SheetFormat format, bool bom);

// Which sheet `bytes` hold, when their first row is the column names.
std::optional<SheetFormat> SheetFormatOf(std::string_view bytes);

// A sheet read back as the script insert reads: each row's translation where
// it is filled, else its text; the text in the "#" lines. `script_line_rows`
// gives, for each line of the script (from 1), the sheet line its row begins
// on, so that an error can name the sheet's line. A row that cannot be read
// is an error naming its sheet line.
struct SheetScript {
  std::string script;
  std::vector<int64_t> script_line_rows;  // [script line - 1]
  int64_t SheetLine(int64_t script_line) const;
};
SheetScript ScriptOfSheet(std::string_view bytes,
                          SheetFormat format,
                          std::vector<ScriptError>& errors);

}  // namespace tavro::script
