#pragma once

#include <cstdint>

#include "editor/state.h"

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
// A key typed in the text pane: write the byte itself.
void TextPaneKey(State& s, int key_code);

// Two marks over the byte's hex digits at `hex_column` (only over the low
// digit when that is the hex digit typed next) and one in the text pane at
// `text_column`, on row `row`; what falls outside a pane is clipped.
void PrintCursorMarks(State& s,
                      int64_t row,
                      int64_t hex_column,
                      int64_t text_column,
                      bool low_digit_next = false);

// Raises the scroll bar's maximum so that every byte of the working copy can
// be paged to.
void CoverWorkingCopy(State& s);

}  // namespace tavro::editor
