#pragma once

#include <cstdint>

#include "editor/state.h"
#include "host/event.h"

namespace tavro::editor {

// Places the cursor on the byte at `offset` as a pointer press on it would:
// the page turned through the scroll bar when needed, the `Offset` caption,
// a fresh drawing and the marks.
void PlaceCursor(State& s, int64_t offset);

// PlaceCursor's steps without ending the typing: after a hex digit, with the
// marks showing which digit comes next.
void ShowCursor(State& s, int64_t offset, bool low_digit_next);

// Arrow keys, Home, End, PgUp, PgDn, Ctrl+Home and Ctrl+End in a pane; a
// move of the cursor shows the byte's token in `Status`. True when the key
// was one of them.
bool PaneKey(State& s, const host::Event& key);
// The same keys in the text pane, where with a line-format table Left and
// Right move by token rather than by byte.
bool TextPaneKeyDown(State& s, const host::Event& key);

// Edit, Go to offset (Alt+G): asks for an offset and shows that byte with the
// cursor on it.
void GoToOffset(State& s);

}  // namespace tavro::editor
