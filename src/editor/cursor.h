#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "editor/state.h"

namespace tavro::editor {

// Mouse down or move on the hex pane (`Picture2`).
void HexPanePointer(State& s, int buttons, int64_t x, int64_t y);
// Mouse down or move on the text pane (`Picture3`).
void TextPanePointer(State& s, int buttons, int64_t x, int64_t y);
// A key typed in the hex pane: echo its code, write its table entry; with
// Hex digits on, a hex digit (HexDigitKey).
void TypeInHexPane(State& s, int key_code);
// A hex digit typed in the hex pane: the high digit of the byte at the
// cursor, then its low digit, after which the cursor goes on to the next
// byte, turning the page at its end. At the end of the file the high digit
// appends the byte as X0. Another key writes nothing and says so in `Status`.
void HexDigitKey(State& s, int key_code);
// Edit, Hex digits: turns hex digit typing in the hex pane on or off.
void ToggleHexDigits(State& s);
// A key typed in the text pane: write the byte itself, or with Type through
// table on, take the key as text (editor::TypeThroughTable).
void TypeInTextPane(State& s, int key_code);

// Writes `bytes` at the cursor, the path every typed key takes: a failed
// write is reported and the cursor stays; a write past the end raises the
// scroll bar's maximum. Undo takes keys typed at consecutive bytes back as
// one step (editor::WriteBytes).
bool WriteAtCursor(State& s, std::span<const uint8_t> bytes);

// Where a key typed at the cursor writes: at the cursor, or where the
// cursor lies inside a token (line format), at the token's first byte, so
// that the text before the cursor stays whole. Where that first byte was not
// marked for the user to see, nullopt, said in `Status`.
std::optional<int64_t> TypingStart(State& s);

// After a key typed wrote up to `offset`: the cursor stands there, marked
// in both panes while it lies on this page, and `Offset` and `Status`
// follow it.
void FollowTyping(State& s, int64_t offset);

// What `Status` shows for the byte at the cursor: its token's bytes in
// hexadecimal and its text ("8140 = あ"), or nothing past the file's end.
Caption CursorStatus(const State& s);

// Raises the scroll bar's maximum so that every byte of the working copy can
// be paged to.
void CoverWorkingCopy(State& s);

}  // namespace tavro::editor
