#include "editor/navigation.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "editor/cursor.h"
#include "editor/page_view.h"
#include "editor/undo.h"
#include "host/text.h"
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
    column += view::DisplayWidth(s.table, bytes[static_cast<size_t>(k)]);
  }
  return column;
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
  PrintCursorMarks(s, r, 2 * j, TextColumn(s, r, j), low_digit_next);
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

std::optional<int64_t> ParseOffset(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.starts_with("$")) {
    text.remove_prefix(1);
    base = 16;
  }
  if (text.empty()) {
    return std::nullopt;
  }
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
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
