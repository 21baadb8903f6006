#pragma once

#include <cstdint>
#include <string>

#include "editor/shown_page.h"
#include "editor/state.h"
#include "view/text_rows.h"

namespace tavro::editor {

// The page shown as the working copy holds it now, read and decoded once
// for the handlers and the render step alike until the page, the working
// copy or the table changes. The working copy must be open.
const ShownPage& CurrentPage(const State& s);
// What the panes show: the current page, or while keys typed in the hex
// pane stand over it, the page as it was drawn before them.
const ShownPage& DrawnPage(const State& s);

// Where the token that holds the byte at `offset` begins, as a decode of the
// whole working copy from its first byte reads it: where a reading of the
// text from `offset` on must begin to agree with the pane's.
view::TokenStarts::Found TokenStartAt(const State& s, int64_t offset);

// A fresh drawing of the page: the cursor marks and the hex pane's echoes
// go, and the panes show the working copy as it is.
void FreshDrawing(State& s);

// Marks the cursor's byte in both panes as a key that moved it would: over
// its token's first character with a line-format table, else where the
// byte's text begins. No marks while it lies off the page or no file is open.
void MarkCursor(State& s);

// `VScroll1` change: the user moved the scroll bar to `page`.
void ScrollBarChange(State& s, int64_t page);

// Turns to page `page`, one the scroll bar offers: the page shows afresh,
// the cursor's byte is the one at its index there, marked, and `Offset`
// says so. The
// page already shown stays as it is drawn.
void TurnPage(State& s, int64_t page);

// Turns to page `page`, raising the last page when the page lies past it;
// the page already shown is drawn afresh and the `Offset` caption kept.
void ShowPage(State& s, int64_t page);

// The last page the scroll bar offers; a page shown past it turns to it.
void SetLastPage(State& s, int64_t last);

// Click on the offset pane: draw the page again, as the working copy holds
// it on disk now, which also removes the cursor marks.
void OffsetPaneClick(State& s);

// Row `r` of `page` in the text pane with a 256-field table: each pair's
// text side by side, in code page 437.
std::string PairRow(const State& s, const ShownPage& page, int64_t r);
// The text pane column where byte column `j` of `row` has its text: the
// widths of the bytes before it, as the pane's pointer walk counts them.
int64_t ByteTextColumn(const State& s, const ShownPage& page, int64_t row, int64_t j);
// The view of row `r` with a 256-field table: one wider than the pane
// scrolls to the byte a key put the cursor on; otherwise it shows its start.
view::RowView PairRowView(const State& s, const ShownPage& page, int64_t r);

// With a line-format table: the token of `page` that holds the byte at
// `offset` (the last one that begins at or before it), or SIZE_MAX.
size_t TokenHolding(const view::TextPage& page, int64_t offset);

// The view of text row `row` of `page` (line format): a row wider than the
// pane shows its start, unless the cursor marks stand on one of its tokens,
// which it then shows. The render step and a press on the pane read it alike.
view::RowView RowViewOf(const State& s, const ShownPage& page, int64_t row);

// What `Status` shows for a token of the page: its bytes in hexadecimal and
// its text, as in "8140 = あ".
std::string TokenStatus(const State& s, const ShownPage& page, size_t token);

}  // namespace tavro::editor
