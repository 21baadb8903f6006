#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "table/line_table.h"

namespace tavro::table {

// A table file that cannot be read, with a message that names the table and,
// for the line format, the line: "kana.tbl line 17: key is not hexadecimal".
class TableError : public base::RuntimeError {
 public:
  explicit TableError(const std::string& message)
      : base::RuntimeError(base::ErrorCode::kIllegalFunctionCall, message) {}
};

// What a load found that is no error.
struct TableNotes {
  int64_t repeated_keys = 0;      // keys defined more than once
  int64_t first_repeat_line = 0;  // the line of the first such repeat, 0 when none
  // $KEY=text or !KEY=text entries with no number after the last comma,
  // read as plain entries, and the line of the first.
  int64_t countless_links = 0;
  int64_t first_countless_link_line = 0;
  // Bookmark lines for other tools, skipped: (8000h)Name, [8000h-8450h]Name, {...}.
  int64_t bookmarks = 0;
};

// True when `bytes` hold a table in the line format: its first line that is
// not blank, not a comment (#) and not a table name (@) is KEY=text,
// /KEY=text, /KEY, $KEY=..., !KEY=..., *KEY or *KEY=text, with KEY hex digits
// (blanks may stand around the =). Any other
// file is in the 256-field format.
bool IsLineFormat(std::string_view bytes);

// Why `bytes` are not a table in the line format, for a message: the first
// line that carries no entry, or that there is none.
std::string WhyNotLineFormat(std::string_view bytes);

// Reads a table file in the line format. Lines end in LF, CR LF or CR; a
// UTF-8 byte order mark at the start is skipped; text that is not UTF-8 is
// read as Shift-JIS (code page 932). `name` is the table's name in messages.
// An @ID line begins a table named ID, when a switch entry (!KEY=ID,N) of the
// file names one; otherwise @ lines only name the one table. Throws
// TableError for a line that is none of the forms, or an ID given twice,
// naming its line number.
LineTables ParseLineTable(std::string_view bytes,
                          const std::string& name,
                          TableNotes* notes = nullptr);

// True when `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsUtf8(std::string_view bytes);

}  // namespace tavro::table
