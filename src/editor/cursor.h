#pragma once

#include <cstdint>
#include <span>

#include <string>

#include "editor/state.h"
#include "view/text_rows.h"

namespace tavro::editor {

// The cursor mark: a full block in the PC character set.
constexpr char kCursorMark = '\xDB';

// Mouse down or move on the hex pane (`Picture2`).
void HexPanePointer(State& s, int buttons, int64_t x, int64_t y);
// Mouse down or move on the text pane (`Picture3`).
void TextPanePointer(State& s, int buttons, int64_t x, int64_t y);
// A key typed in the hex pane: echo its code, write its table entry; with
// Hex digits on, a hex digit (HexDigitKey).
void HexPaneKey(State& s, int key_code);
// A hex digit typed in the hex pane: the high digit of the byte at the
// cursor, then its low digit, after which the cursor goes on to the next
// byte, turning the page at its end. At the end of the file the high digit
// appends the byte as X0. Another key writes nothing and says so in `Status`.
void HexDigitKey(State& s, int key_code);
// Edit, Hex digits: turns hex digit typing in the hex pane on or off, with
// the menu item's check mark.
void ToggleHexDigits(State& s);
// A key typed in the text pane: write the byte itself, or with Type through
// table on, take the key as text (editor::TypeThroughTable).
void TextPaneKey(State& s, int key_code);

// Writes `bytes` at the cursor, the path every typed key takes: a failed
// write is reported and the cursor stays; a write past the end raises the
// scroll bar's maximum. Undo takes keys typed at consecutive bytes back as
// one step (editor::WriteBytes).
bool WriteAtCursor(State& s, std::span<const uint8_t> bytes);

// Two marks over the byte's hex digits at `hex_column` (only over the low
// digit when that is the hex digit typed next) and one in the text pane at
// `text_column`, on row `row`; what falls outside a pane is clipped.
void PrintCursorMarks(State& s,
                      int64_t row,
                      int64_t hex_column,
                      int64_t text_column,
                      bool low_digit_next = false);
// With a line-format table: the hex pane's marks on byte column j of row
// `row`, and the text pane's mark over the first character of `token` of
// `page`, on the row where the token begins and as wide as that character
// (at column 0 of `row` for SIZE_MAX, no token).
void PrintTokenMarks(State& s,
                     int64_t row,
                     int64_t j,
                     const view::TextPage& page,
                     size_t token,
                     bool low_digit_next = false);

// With a line-format table: the token of `page` that holds the byte at
// `offset` (the last one that begins at or before it), or SIZE_MAX.
size_t TokenHolding(const view::TextPage& page, int64_t offset);

// What `Status` shows for a token: its bytes in hexadecimal and its text,
// as in "8140 = あ".
std::string TokenStatus(const State& s, const view::TextPage& page, size_t token);

// Raises the scroll bar's maximum so that every byte of the working copy can
// be paged to.
void CoverWorkingCopy(State& s);

}  // namespace tavro::editor
