#include "editor/navigation.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "editor/cursor.h"
#include "editor/page_view.h"
#include "editor/undo.h"

namespace tavro::editor {

namespace {

// The offset that Left or Right moves the cursor to in the text pane with a
// line-format table: the first byte of the token before or after the one
// that holds the cursor, as a decode of the whole copy reads them: a token
// across a page's edge is one token on both pages. Left from the page's
// first token goes to the previous page's last. std::nullopt where there is
// no token to go by (past the working copy's end).
std::optional<int64_t> TokenStep(State& s, int64_t at, bool right) {
  const view::TextPage& page = CurrentPage(s).text;
  const int64_t first = s.page_start();
  const size_t k = TokenHolding(page, at);
  if (k == SIZE_MAX || at >= page.tokens[k].offset + page.tokens[k].length) {
    return std::nullopt;
  }
  const view::Token& token = page.tokens[k];
  if (right) {
    return token.offset + token.length;
  }
  if (at > token.offset) {
    return token.offset;
  }
  if (k > 0) {
    return page.tokens[k - 1].offset;
  }
  if (s.page_number == 0) {
    return at;
  }
  const ShownPage& previous = s.pages.Get({.first = first - view::kPageBytes,
                                           .copy_serial = s.working_copy.serial(),
                                           .table_version = s.table.version()},
                                          s.working_copy, s.table);
  const view::Tokens& tokens = previous.text.tokens;
  return tokens.empty() ? at - 1 : tokens[tokens.size() - 1].offset;
}

// The last byte the cursor may go to: anywhere on the pages the scroll bar
// offers, so that typing can also append to the file.
int64_t LastCursorPlace(const State& s) {
  return std::min(view::OffsetPlus(view::PageStart(s.last_page), view::kPageBytes - 1),
                  view::kLastOffset);
}

// A key moved the cursor to `offset`: placed as a press would, with its
// token in `Status`.
void MoveTo(State& s, int64_t offset) {
  PlaceCursor(s, std::clamp<int64_t>(offset, 0, LastCursorPlace(s)));
  s.status = CursorStatus(s);
}

// The cursor's byte, within the pages the scroll bar offers.
int64_t CursorPlace(const State& s) {
  return std::min(s.cursor_offset(), LastCursorPlace(s));
}

// A page key: the typed run ends, as the cursor's byte changes with the page.
void TurnTo(State& s, int64_t page) {
  if (!s.working_copy.is_open()) {
    return;
  }
  EndTyping(s);
  TurnPage(s, std::clamp<int64_t>(page, 0, s.last_page));
}

// A key that moves the cursor by `delta` bytes from its place.
void MoveBy(State& s, int64_t delta) {
  if (s.working_copy.is_open()) {
    const int64_t at = CursorPlace(s);
    MoveTo(s, delta < 0 ? at + delta : view::OffsetPlus(at, delta));
  }
}

// Left or Right in the text pane.
void StepToken(State& s, bool right) {
  if (s.table.is_line_format() && s.working_copy.is_open()) {
    if (std::optional<int64_t> to = TokenStep(s, s.cursor_offset(), right)) {
      MoveTo(s, *to);
      return;
    }
  }
  MoveBy(s, right ? 1 : -1);
}

}  // namespace

void PlaceCursor(State& s, int64_t offset) {
  EndTyping(s);
  ShowCursor(s, offset, false);
}

void ShowCursor(State& s, int64_t offset, bool low_digit_next) {
  const int64_t page = offset / view::kPageBytes;
  s.cursor_index = offset - view::PageStart(page);
  ShowPage(s, page);
  s.offset_shown = offset;
  MarkCursor(s);
  s.overlays.marks->low_digit = low_digit_next;
}

void CursorLeft(State& s) {
  MoveBy(s, -1);
}

void CursorRight(State& s) {
  MoveBy(s, 1);
}

void CursorUp(State& s) {
  MoveBy(s, -view::kRowBytes);
}

void CursorDown(State& s) {
  MoveBy(s, view::kRowBytes);
}

void TokenLeft(State& s) {
  StepToken(s, false);
}

void TokenRight(State& s) {
  StepToken(s, true);
}

void RowStart(State& s) {
  if (s.working_copy.is_open()) {
    const int64_t at = CursorPlace(s);
    MoveTo(s, at - at % view::kRowBytes);
  }
}

void RowEnd(State& s) {
  if (s.working_copy.is_open()) {
    const int64_t at = CursorPlace(s);
    MoveTo(s, view::OffsetPlus(at - at % view::kRowBytes, view::kRowBytes - 1));
  }
}

void ToPreviousPage(State& s) {
  TurnTo(s, s.page_number - 1);
}

void ToNextPage(State& s) {
  TurnTo(s, s.page_number + 1);
}

void ToFirstPage(State& s) {
  TurnTo(s, 0);
}

void ToLastPage(State& s) {
  TurnTo(s, s.last_page);
}

void GoToOffset(State& s) {
  std::string answer =
      s.boxes.Input("Go to offset (decimal, or hex after 0x or $)...", kProductTitle);
  if (answer.empty()) {
    return;
  }
  const std::optional<int64_t> offset = base::ParseNumber(base::Trimmed(answer));
  if (!offset) {
    s.boxes.Message("Not an offset:\r" + answer);
    return;
  }
  const int64_t length = s.working_copy.is_open() ? s.working_copy.Length() : 0;
  if (*offset >= length) {
    s.boxes.Message("Past the end of the file:\r" + answer);
    return;
  }
  PlaceCursor(s, *offset);
}

}  // namespace tavro::editor
