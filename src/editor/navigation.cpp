#include "editor/navigation.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/text.h"
#include "editor/cursor.h"
#include "editor/page_view.h"
#include "editor/undo.h"
#include "view/pair_text.h"

namespace tavro::editor {

namespace {

// The text pane column where byte column j's text starts: the display widths
// of the bytes before it, as the text pane's pointer walk counts them.
int64_t TextColumn(State& s, int64_t row, int64_t j) {
  std::array<uint8_t, view::kRowBytes> bytes{};
  s.working_copy.ReadAt(view::OffsetPlus(s.page_start(), row * view::kRowBytes), bytes);
  int64_t column = 0;
  for (int64_t k = 0; k < j; ++k) {
    column += view::ByteTextWidth(s.table, bytes[static_cast<size_t>(k)]);
  }
  return column;
}

// The offset that Left or Right moves the cursor to in the text pane with a
// line-format table: the first byte of the token before or after the one
// that holds the cursor, as the page is decoded. Past the page's last token
// Right goes to the next page's first byte, and Left from the page's first
// byte to the previous page's last token. std::nullopt where there is no
// token to go by (past the working copy's end).
std::optional<int64_t> TokenStep(State& s, int64_t at, bool right) {
  view::TextPage page;
  LayOutShownPage(s, page);
  const int64_t first = s.page_start();
  const size_t k = TokenHolding(page, at);
  if (k == SIZE_MAX || at >= page.tokens[k].offset + page.tokens[k].length) {
    return std::nullopt;
  }
  const view::Token& token = page.tokens[k];
  if (right) {
    return std::min(token.offset + token.length, first + view::kPageBytes);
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
  // The previous page decodes from its own first byte.
  LayOutPage(s, s.page_number - 1, page);
  return page.tokens.empty() ? at - 1 : page.tokens[page.tokens.size() - 1].offset;
}

}  // namespace

void ShowOffset(State& s, int64_t offset) {
  EndTyping(s);
  const int64_t page = offset / view::kPageBytes;
  s.cursor_index = offset - view::PageStart(page);
  ShowPage(s, page);
}

void PlaceCursor(State& s, int64_t offset) {
  EndTyping(s);
  ShowCursor(s, offset, false);
}

void ShowCursor(State& s, int64_t offset, bool low_digit_next) {
  const int64_t page = offset / view::kPageBytes;
  s.cursor_index = offset - view::PageStart(page);
  ShowPage(s, page);
  const int64_t r = s.cursor_index / view::kRowBytes;
  const int64_t j = s.cursor_index % view::kRowBytes;
  s.ui.offset_label->SetCaption(view::OffsetText(s.page_number, s.cursor_index));
  if (!s.table.is_line_format()) {
    PrintCursorMarks(s, r, 2 * j, TextColumn(s, r, j), low_digit_next);
    return;
  }
  view::TextPage text;
  LayOutShownPage(s, text);
  PrintTokenMarks(s, r, j, text, TokenHolding(text, offset), low_digit_next);
}

namespace {

bool MoveKey(State& s, const host::Event& key) {
  using host::KeyName;
  if (key.type != host::Event::Type::kSpecial || !s.working_copy.is_open()) {
    return false;
  }
  host::ScrollBar& bar = *s.ui.scroll_bar;
  const bool ctrl = (key.mods & host::kCtrl) != 0;
  // The cursor may go anywhere on the pages the scroll bar offers, so that
  // typing can also append to the file.
  const int64_t last = std::min(view::OffsetPlus(view::PageStart(bar.max()), view::kPageBytes - 1),
                                view::kLastOffset);
  const int64_t at = std::min(s.cursor_offset(), last);
  auto move_to = [&](int64_t offset) { PlaceCursor(s, std::clamp<int64_t>(offset, 0, last)); };
  switch (key.key) {
    case KeyName::kLeft:
      move_to(at - 1);
      return true;
    case KeyName::kRight:
      move_to(view::OffsetPlus(at, 1));
      return true;
    case KeyName::kUp:
      move_to(at - view::kRowBytes);
      return true;
    case KeyName::kDown:
      move_to(view::OffsetPlus(at, view::kRowBytes));
      return true;
    case KeyName::kHome:
      ctrl ? bar.SetValue(bar.min()) : move_to(at - at % view::kRowBytes);
      return true;
    case KeyName::kEnd:
      ctrl ? bar.SetValue(bar.max())
           : move_to(view::OffsetPlus(at - at % view::kRowBytes, view::kRowBytes - 1));
      return true;
    case KeyName::kPageUp:
      bar.Step(-1);
      return true;
    case KeyName::kPageDown:
      bar.Step(1);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PaneKey(State& s, const host::Event& key) {
  if (!MoveKey(s, key)) {
    return false;
  }
  EndTyping(s);  // the page keys move the cursor's byte too
  return true;
}

bool TextPaneKeyDown(State& s, const host::Event& key) {
  using host::KeyName;
  const bool step = key.type == host::Event::Type::kSpecial &&
                    (key.key == KeyName::kLeft || key.key == KeyName::kRight);
  if (step && s.table.is_line_format() && s.working_copy.is_open()) {
    if (std::optional<int64_t> to = TokenStep(s, s.cursor_offset(), key.key == KeyName::kRight)) {
      const int64_t last = s.ui.scroll_bar->max() * view::kPageBytes + view::kPageBytes - 1;
      PlaceCursor(s, std::clamp<int64_t>(*to, 0, last));
      return true;
    }
  }
  return PaneKey(s, key);
}

std::optional<int64_t> ParseOffset(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return base::ParseNumber(text);
}

void GoToOffset(State& s) {
  std::string answer =
      s.form.InputBox("Go to offset (decimal, or hex after 0x or $)...", kProductTitle);
  if (answer.empty()) {
    return;
  }
  std::optional<int64_t> offset = ParseOffset(answer);
  if (!offset) {
    s.form.MessageBoxUtf8("Not an offset:\r" + answer);
    return;
  }
  const int64_t length = s.working_copy.is_open() ? s.working_copy.Length() : 0;
  if (*offset >= length) {
    s.form.MessageBoxUtf8("Past the end of the file:\r" + answer);
    return;
  }
  PlaceCursor(s, *offset);
}

}  // namespace tavro::editor
