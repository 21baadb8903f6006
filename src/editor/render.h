#pragma once

#include "editor/state.h"

namespace tavro::editor {

// The cursor mark: a full block in the PC character set.
constexpr char kCursorMark = '\xDB';

// The render step: draws the offset, hex and text panes, the cursor marks
// and the hex pane's echoes, the `Offset`, `Status`, `Filename` and
// `ASCIITable` captions and the menus' check marks from the state. The form
// runs it before every screen it composes, so a handler only changes the
// state. The page is read and decoded once for all of it (editor::CurrentPage).
void Render(State& s);

}  // namespace tavro::editor
