#include "editor/cursor.h"

#include <array>
#include <span>
#include <string>

#include "editor/page_view.h"
#include "editor/type_through.h"
#include "host/error.h"
#include "host/text.h"
#include "view/pair_text.h"

namespace tavro::editor {

namespace {

// The five tests of both pointer handlers, in their order: inside the inner
// area and the left button alone.
bool Accepts(const host::PictureBox& pane, int buttons, int64_t x, int64_t y) {
  return x >= 0 && x <= pane.outer_width() - 3 && y >= 0 && y <= pane.outer_height() - 3 &&
         buttons == host::kLeftButton;
}

}  // namespace

bool WriteAtCursor(State& s, std::span<const uint8_t> bytes) {
  try {
    s.working_copy.WriteAt(s.cursor_offset(), bytes);
  } catch (const host::RuntimeError& e) {
    s.form.MessageBox(e.what());
    return false;
  }
  CoverWorkingCopy(s);
  return true;
}

void PrintCursorMarks(State& s, int64_t row, int64_t hex_column, int64_t text_column) {
  host::PictureBox& hex = *s.ui.hex_pane;
  hex.SetPrintPosition(hex_column, row);
  hex.Print(std::string(2, kCursorMark), true);
  host::PictureBox& text = *s.ui.text_pane;
  text.SetPrintPosition(text_column, row);
  text.Print(std::string(1, kCursorMark), true);
}

void CoverWorkingCopy(State& s) {
  host::ScrollBar& bar = *s.ui.scroll_bar;
  int64_t last = view::LastPage(s.working_copy.Length());
  if (last > bar.max()) {
    bar.SetMax(last);
  }
}

void HexPanePointer(State& s, int buttons, int64_t x, int64_t y) {
  host::PictureBox& hex = *s.ui.hex_pane;
  if (!Accepts(hex, buttons, x, y) || !s.working_copy.is_open()) {
    return;
  }
  const int64_t j = x / 2;
  const int64_t r = y;
  s.cursor_index = r * view::kRowBytes + j;
  s.ui.offset_label->SetCaption(view::OffsetText(s.page_number, s.cursor_index));
  RedrawPage(s);
  PrintCursorMarks(s, r, 2 * j, j);
}

void TextPanePointer(State& s, int buttons, int64_t x, int64_t y) {
  host::PictureBox& text = *s.ui.text_pane;
  if (!Accepts(text, buttons, x, y) || !s.working_copy.is_open()) {
    return;
  }
  const int64_t r = y;
  // The walk reads byte columns 0 to 16 and then column 17 again and again;
  // one read of those 18 bytes serves it.
  std::array<uint8_t, view::kRowBytes + 2> row{};
  s.working_copy.ReadAt(view::OffsetPlus(s.page_start(), r * view::kRowBytes), row);
  int64_t j = -1;
  int64_t w = 0;
  std::string status;
  do {
    ++j;
    const uint8_t b = row[static_cast<size_t>(j)];
    w += view::DisplayWidth(s.table, b);
    status += static_cast<char>(b);
    if (j > view::kRowBytes) {
      j = view::kRowBytes;
    }
  } while (x >= w);
  s.ui.status_label->SetCaption(status);
  s.cursor_index = r * view::kRowBytes + j;
  s.ui.offset_label->SetCaption(view::OffsetText(s.page_number, s.cursor_index));
  RedrawPage(s);
  PrintCursorMarks(s, r, 2 * j, x);
}

void HexPaneKey(State& s, int key_code) {
  if (!s.working_copy.is_open()) {
    return;
  }
  const int64_t r = s.cursor_index / view::kRowBytes;
  const int64_t j = s.cursor_index - r * view::kRowBytes;
  host::PictureBox& hex = *s.ui.hex_pane;
  host::PictureBox& text = *s.ui.text_pane;
  hex.SetPrintPosition(2 * j, r);
  text.SetPrintPosition(j, r);
  hex.Print(host::HexText(static_cast<uint64_t>(key_code)), true);
  text.Print(host::Chr(key_code), true);
  const std::string& entry = s.table.Entry(static_cast<uint8_t>(key_code));
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
  if (!bytes.empty() && !WriteAtCursor(s, bytes)) {
    return;
  }
  ++s.cursor_index;
}

void TextPaneKey(State& s, int key_code) {
  if (!s.working_copy.is_open()) {
    return;
  }
  if (s.type_through_table) {
    TypeThroughTable(s, key_code);
    return;
  }
  const uint8_t byte = static_cast<uint8_t>(key_code);
  if (!WriteAtCursor(s, std::span(&byte, 1))) {
    return;
  }
  RedrawPage(s);
  ++s.cursor_index;
}

}  // namespace tavro::editor
