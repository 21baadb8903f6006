#pragma once

#include <cstdint>
#include <string>

#include "editor/state.h"
#include "view/page_layout.h"

namespace tavro::editor {

// Clears the three panes and draws the page shown. With no working copy
// open the panes stay clear.
void RedrawPage(State& s);

// `VScroll1` change: show the page the scroll bar's value selects.
void ScrollBarChange(State& s);

// Click on the offset pane: draw the page again, which also removes the
// cursor marks.
void OffsetPaneClick(State& s);

}  // namespace tavro::editor
