#include "editor/cursor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/type_through.h"
#include "editor/undo.h"
#include "view/pair_text.h"

namespace tavro::editor {

namespace {

// The five tests of both pointer handlers, in their order: inside the inner
// area and the left button alone.
bool Accepts(const host::PictureBox& pane, int buttons, int64_t x, int64_t y) {
  return x >= 0 && x <= pane.outer_width() - 3 && y >= 0 && y <= pane.outer_height() - 3 &&
         buttons == host::kLeftButton;
}

// The value of a hex digit's key code, or -1.
int HexDigitValue(int key_code) {
  if (key_code >= '0' && key_code <= '9') {
    return key_code - '0';
  }
  if (key_code >= 'a' && key_code <= 'f') {
    return key_code - 'a' + 10;
  }
  if (key_code >= 'A' && key_code <= 'F') {
    return key_code - 'A' + 10;
  }
  return -1;
}

}  // namespace

bool WriteAtCursor(State& s, std::span<const uint8_t> bytes) {
  return WriteBytes(s, s.cursor_offset(), bytes, edit::Kind::kTyped);
}

// The marks with `text_marks` of them side by side in the text pane, at
// `text_row`; in the hex pane one only, over the low digit, when that is the
// hex digit typed next.
static void PrintMarks(State& s,
                       int64_t row,
                       int64_t hex_column,
                       int64_t text_column,
                       int64_t text_row,
                       int64_t text_marks,
                       bool low_digit_next) {
  host::PictureBox& hex = *s.ui.hex_pane;
  if (low_digit_next) {
    hex.SetPrintPosition(hex_column + 1, row);
    hex.Print(std::string(1, kCursorMark), true);
  } else {
    hex.SetPrintPosition(hex_column, row);
    hex.Print(std::string(2, kCursorMark), true);
  }
  host::PictureBox& text = *s.ui.text_pane;
  text.SetPrintPosition(text_column, text_row);
  text.Print(std::string(static_cast<size_t>(text_marks), kCursorMark), true);
}

void PrintCursorMarks(State& s,
                      int64_t row,
                      int64_t hex_column,
                      int64_t text_column,
                      bool low_digit_next) {
  PrintMarks(s, row, hex_column, text_column, row, 1, low_digit_next);
}

void PrintTokenMarks(State& s,
                     int64_t row,
                     int64_t j,
                     const view::TextPage& page,
                     size_t token,
                     bool low_digit_next) {
  if (token == SIZE_MAX) {
    PrintMarks(s, row, 2 * j, 0, row, 1, low_digit_next);
    return;
  }
  const view::Token& t = page.tokens[token];
  std::string shown;
  view::ShownText(page.tokens.Text(t), shown);
  // A wide character is covered whole, not cut in half by the mark.
  const int64_t width =
      shown.empty() ? 1 : std::max(1, base::CharCells(base::DecodeUtf8(shown, 0).ch));
  PrintMarks(s, row, 2 * j, page.first_cells[token], (t.offset - s.page_start()) / view::kRowBytes,
             width, low_digit_next);
}

size_t TokenHolding(const view::TextPage& page, int64_t offset) {
  size_t found = SIZE_MAX;
  for (size_t k = 0; k < page.tokens.size() && page.tokens[k].offset <= offset; ++k) {
    found = k;
  }
  return found;
}

std::string TokenStatus(const State& s, const view::TextPage& page, size_t token) {
  const view::Token& t = page.tokens[token];
  std::vector<uint8_t> bytes(static_cast<size_t>(t.length));
  bytes.resize(s.working_copy.ReadSome(t.offset, bytes));
  std::string status;
  for (uint8_t b : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    status += kDigits[b >> 4];
    status += kDigits[b & 15];
  }
  std::string shown;
  view::ShownText(page.tokens.Text(t), shown);
  return status + " = " + shown;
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
  EndTyping(s);
  const int64_t j = x / 2;
  const int64_t r = y;
  s.cursor_index = r * view::kRowBytes + j;
  s.ui.offset_label->SetCaption(view::OffsetText(s.page_number, s.cursor_index));
  RedrawPage(s);
  PrintCursorMarks(s, r, 2 * j, j);
}

// The text pane press with a line-format table: the cursor goes to the first
// byte of the token under the pointer.
static void PointAtToken(State& s, int64_t x, int64_t r) {
  view::TextPage page;
  LayOutShownPage(s, page);
  const size_t k = view::TokenAtCell(page, r, x);
  if (k == SIZE_MAX) {
    // Nothing on the page up to this row: the row's first byte.
    s.ui.status_label->SetCaption("");
    s.cursor_index = r * view::kRowBytes;
  } else {
    s.ui.status_label->SetCaptionUtf8(TokenStatus(s, page, k));
    s.cursor_index = page.tokens[k].offset - s.page_start();
  }
  s.ui.offset_label->SetCaption(view::OffsetText(s.page_number, s.cursor_index));
  RedrawPage(s);
  PrintTokenMarks(s, s.cursor_index / view::kRowBytes, s.cursor_index % view::kRowBytes, page, k);
}

void TextPanePointer(State& s, int buttons, int64_t x, int64_t y) {
  host::PictureBox& text = *s.ui.text_pane;
  if (!Accepts(text, buttons, x, y) || !s.working_copy.is_open()) {
    return;
  }
  EndTyping(s);
  const int64_t r = y;
  if (s.table.is_line_format()) {
    PointAtToken(s, x, r);
    return;
  }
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
    w += view::ByteTextWidth(s.table, b);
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
  if (s.hex_digits) {
    HexDigitKey(s, key_code);
    return;
  }
  if (!s.working_copy.is_open()) {
    return;
  }
  const int64_t r = s.cursor_index / view::kRowBytes;
  const int64_t j = s.cursor_index - r * view::kRowBytes;
  host::PictureBox& hex = *s.ui.hex_pane;
  host::PictureBox& text = *s.ui.text_pane;
  hex.SetPrintPosition(2 * j, r);
  text.SetPrintPosition(j, r);
  hex.Print(base::HexText(static_cast<uint64_t>(key_code)), true);
  text.Print(base::Chr(key_code), true);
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

void HexDigitKey(State& s, int key_code) {
  if (!s.working_copy.is_open()) {
    return;
  }
  const int digit = HexDigitValue(key_code);
  if (digit < 0) {
    s.ui.status_label->SetCaption("Not a hex digit");
    return;
  }
  const int64_t at = s.cursor_offset();
  const bool low = s.low_digit_at == at;
  uint8_t byte = 0;  // past the end: the high digit alone makes X0
  s.working_copy.ReadAt(at, std::span(&byte, 1));
  byte = low ? static_cast<uint8_t>((byte & 0xF0) | digit)
             : static_cast<uint8_t>((byte & 0x0F) | (digit << 4));
  if (!WriteAtCursor(s, std::span(&byte, 1))) {
    return;
  }
  if (low) {
    s.low_digit_at.reset();
    ShowCursor(s, std::min(at + 1, view::kLastOffset), false);
  } else {
    s.low_digit_at = at;
    ShowCursor(s, at, true);
  }
}

void ToggleHexDigits(State& s) {
  s.hex_digits = !s.hex_digits;
  s.low_digit_at.reset();
  s.form.SetMenuChecked("EditHexDigits", s.hex_digits);
}

}  // namespace tavro::editor
