#pragma once

#include <cstdint>
#include <string>

#include "editor/state.h"
#include "view/page_layout.h"
#include "view/text_rows.h"

namespace tavro::editor {

// The text pane's page `page_number` for a line-format table, decoded from
// its first byte, up to the working copy's end.
void LayOutPage(const State& s, int64_t page_number, view::TextPage& page);
// The same for the page shown.
inline void LayOutShownPage(const State& s, view::TextPage& page) {
  LayOutPage(s, s.page_number, page);
}

// Clears the three panes and draws the page shown. With no working copy
// open the panes stay clear.
void RedrawPage(State& s);

// `VScroll1` change: show the page the scroll bar's value selects. The only
// writer of State::page_number, which so always equals the scroll bar's value.
void ScrollBarChange(State& s);

// Turns to page `page` (raising the scroll bar's maximum when the page lies
// above it) and draws it, reading it once: a new page goes through the
// scroll bar's value, whose change handler draws it and writes the `Offset`
// caption; the page already shown is drawn again and the caption kept.
void ShowPage(State& s, int64_t page);

// Click on the offset pane: draw the page again, which also removes the
// cursor marks.
void OffsetPaneClick(State& s);

}  // namespace tavro::editor
