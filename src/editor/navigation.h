#pragma once

#include <cstdint>

#include "editor/state.h"

namespace tavro::editor {

// Places the cursor on the byte at `offset` as a pointer press on it would:
// the page turned through the scroll bar when needed, the `Offset` caption,
// a fresh drawing and the marks.
void PlaceCursor(State& s, int64_t offset);

// PlaceCursor's steps without ending the typing: after a hex digit, with the
// marks showing which digit comes next.
void ShowCursor(State& s, int64_t offset, bool low_digit_next);

// The keys that move the cursor or turn the page in a pane. Without a
// working copy they do nothing; each ends a run of typed keys, and a move
// of the cursor shows its byte's token in `Status`.
void CursorLeft(State& s);
void CursorRight(State& s);
void CursorUp(State& s);
void CursorDown(State& s);
// Left and Right in the text pane: by token with a line-format table, where
// the cursor stands on a token; by byte otherwise.
void TokenLeft(State& s);
void TokenRight(State& s);
// Home and End: the row's first and last byte.
void RowStart(State& s);
void RowEnd(State& s);
// PgUp, PgDn, Ctrl+Home and Ctrl+End.
void ToPreviousPage(State& s);
void ToNextPage(State& s);
void ToFirstPage(State& s);
void ToLastPage(State& s);

// Edit, Go to offset (Alt+G): asks for an offset and shows that byte with the
// cursor on it.
void GoToOffset(State& s);

}  // namespace tavro::editor
