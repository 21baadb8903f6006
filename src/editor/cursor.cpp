#include "editor/cursor.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "base/hex.h"
#include "base/text.h"
#include "base/unicode.h"
#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/type_through.h"
#include "editor/undo.h"
#include "view/pair_text.h"

namespace tavro::editor {

namespace {

// Both pointer handlers take a press or a drag only inside the pane's inner
// area, where a cell stands for a byte, and with the left button alone: a
// drag past the pane's edge, or a second button held, leaves the cursor
// where it was.
bool Accepts(const host::PictureBox& pane, int buttons, int64_t x, int64_t y) {
  return x >= 0 && x <= pane.outer_width() - 3 && y >= 0 && y <= pane.outer_height() - 3 &&
         buttons == host::kLeftButton;
}

// The byte at `offset`, 0 past the end: from the page read already where it
// holds it.
uint8_t ByteAt(const State& s, int64_t offset) {
  if (offset >= s.working_copy.Length()) {
    return 0;
  }
  const ShownPage& page = CurrentPage(s);
  const int64_t index = offset - page.key.first;
  if (index >= 0 && index < std::ssize(page.bytes())) {
    return page.At(index);
  }
  uint8_t byte = 0;
  s.working_copy.ReadAt(offset, std::span(&byte, 1));
  return byte;
}

// The cursor placed by a press at byte column `column` of `row`, with its
// `Offset` caption and a fresh drawing that shows `marks`.
void PlaceByPress(State& s, int64_t row, int64_t column, const Marks& marks) {
  s.cursor_index = row * view::kRowBytes + column;
  s.offset_shown = s.cursor_offset();
  FreshDrawing(s);
  s.overlays.marks = marks;
}

// The text pane press with a line-format table: the cursor goes to the first
// byte of the token under the pointer.
void PointAtToken(State& s, int64_t x, int64_t r) {
  const ShownPage& page = CurrentPage(s);
  // The row as it is drawn: a wide row may show a part of itself.
  const size_t k = view::TokenAtCell(page.text, r, RowViewOf(s, page, r).RowCell(x));
  // Nothing on the page up to this row: the row's first byte.
  const int64_t index = k == SIZE_MAX
                            ? r * view::kRowBytes
                            : std::max<int64_t>(page.text.tokens[k].offset - s.page_start(), 0);
  s.status = k == SIZE_MAX ? Caption{} : Caption{TokenStatus(s, page, k)};
  const int64_t row = index / view::kRowBytes;
  const int64_t column = index % view::kRowBytes;
  PlaceByPress(s, row, column, {.row = row, .column = column, .text = Marks::Text::kToken});
}

}  // namespace

bool WriteAtCursor(State& s, std::span<const uint8_t> bytes) {
  return WriteBytes(s, s.cursor_offset(), bytes, edit::Kind::kTyped);
}

std::optional<int64_t> TypingStart(State& s) {
  const int64_t at = s.cursor_offset();
  if (!s.table.is_line_format() || at >= s.working_copy.Length()) {
    return at;
  }
  const int64_t start = TokenStartAt(s, at).start;
  if (start == at) {
    return at;
  }
  // The text pane marks the token that holds the cursor's byte when the
  // cursor came there by a key, a press on the text or Go to; then the
  // whole token is what the user saw marked, unless it begins on the page
  // before, behind the "…".
  const std::optional<Marks>& marks = s.overlays.marks;
  const bool token_marked =
      marks && marks->text == Marks::Text::kToken &&
      view::OffsetPlus(s.page_start(), marks->row * view::kRowBytes + marks->column) == at;
  if (token_marked && start >= s.page_start()) {
    return start;
  }
  s.status = {"Inside a token that begins at 0x" + base::HexText(static_cast<uint64_t>(start)) +
              ": put the cursor on its first byte"};
  return std::nullopt;
}

void FollowTyping(State& s, int64_t offset) {
  // A key typed at the page's last byte leaves the page shown, as it was;
  // the cursor past it is marked again when the page turns. The marks are
  // set over the page as drawn, so the hex pane's echoes stay.
  s.cursor_index = offset - s.page_start();
  s.offset_shown = std::min(offset, view::kLastOffset);
  MarkCursor(s);
  s.status = CursorStatus(s);
}

Caption CursorStatus(const State& s) {
  const ShownPage& page = CurrentPage(s);
  const int64_t offset = s.cursor_offset();
  if (offset >= s.working_copy.Length()) {
    return {};
  }
  if (s.table.is_line_format()) {
    const size_t token = TokenHolding(page.text, offset);
    return token == SIZE_MAX ? Caption{} : Caption{TokenStatus(s, page, token)};
  }
  const uint8_t byte = ByteAt(s, offset);
  return {base::Hex2(byte) + " = " + base::Utf8FromCp437(view::ByteText(s.table, byte))};
}

void CoverWorkingCopy(State& s) {
  s.last_page = std::max(s.last_page, view::LastPage(s.working_copy.Length()));
}

void HexPanePointer(State& s, int buttons, int64_t x, int64_t y) {
  if (!Accepts(*s.ui.hex_pane, buttons, x, y) || !s.working_copy.is_open()) {
    return;
  }
  EndTyping(s);
  const int64_t j = x / 2;
  const int64_t r = y;
  PlaceByPress(s, r, j, {.row = r, .column = j, .text = Marks::Text::kByteColumn});
}

void TextPanePointer(State& s, int buttons, int64_t x, int64_t y) {
  if (!Accepts(*s.ui.text_pane, buttons, x, y) || !s.working_copy.is_open()) {
    return;
  }
  EndTyping(s);
  const int64_t r = y;
  if (s.table.is_line_format()) {
    PointAtToken(s, x, r);
    return;
  }
  // The cursor goes to the byte whose text holds cell x: the widths of the
  // row's texts are added up until they pass x. Past the row's last byte
  // the walk stops at column 16, just right of the row, and reads the byte
  // after it again until the widths pass x; `Status` shows each byte read.
  // A wide row may show a later part of itself: x is counted as drawn.
  const ShownPage& page = CurrentPage(s);
  const view::RowView shown = PairRowView(s, page, r);
  const int64_t cell = shown.RowCell(x);
  int64_t j = -1;
  int64_t w = 0;
  std::string status;
  do {
    ++j;
    const uint8_t b = page.At(r * view::kRowBytes + j);
    w += view::ByteTextWidth(s.table, b);
    status += static_cast<char>(b);
    if (j > view::kRowBytes) {
      j = view::kRowBytes;
    }
  } while (cell >= w);
  s.status = Caption::Cp437(status);
  if (shown.more_left) {
    // The row stays scrolled to the byte pressed, marked where its text is.
    PlaceByPress(s, r, j, {.row = r, .column = j, .text = Marks::Text::kByteText});
    return;
  }
  PlaceByPress(s, r, j, {.row = r, .column = j, .text = Marks::Text::kPointer, .pointer_x = x});
}

void TypeInHexPane(State& s, int key_code) {
  if (s.hex_digits) {
    HexDigitKey(s, key_code);
    return;
  }
  if (!s.working_copy.is_open()) {
    return;
  }
  const std::optional<int64_t> at = TypingStart(s);
  if (!at) {
    return;
  }
  const int64_t index = *at - s.page_start();
  const int64_t r = index / view::kRowBytes;
  const int64_t j = index - r * view::kRowBytes;
  // The echo stands over the page as drawn: this key does not draw it again.
  if (!s.overlays.page_under_echoes) {
    s.overlays.page_under_echoes = DrawnPage(s).key;
  }
  std::vector<Echo>& echoes = s.overlays.echoes;
  std::erase_if(echoes, [&](const Echo& e) { return e.row == r && e.column == j; });
  if (r < view::kRows) {  // an echo on a row below the pane is not seen
    echoes.push_back({.row = r, .column = j, .key_code = key_code});
  }
  const std::string& entry = s.table.Entry(static_cast<uint8_t>(key_code));
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
  if (!bytes.empty() && !WriteBytes(s, *at, bytes, edit::Kind::kTyped)) {
    return;
  }
  FollowTyping(s, view::OffsetPlus(*at, 1));
}

void TypeInTextPane(State& s, int key_code) {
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
  FreshDrawing(s);
  FollowTyping(s, view::OffsetPlus(s.cursor_offset(), 1));
}

void HexDigitKey(State& s, int key_code) {
  if (!s.working_copy.is_open()) {
    return;
  }
  const int digit = base::HexDigitValue(static_cast<char>(key_code));
  if (digit < 0) {
    s.status = {"Not a hex digit"};
    return;
  }
  const int64_t at = s.cursor_offset();
  const bool low = s.low_digit_at == at;
  uint8_t byte = ByteAt(s, at);  // past the end: the high digit alone makes X0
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
  s.status = CursorStatus(s);  // the byte the next digit writes
}

void ToggleHexDigits(State& s) {
  s.hex_digits = !s.hex_digits;
  s.low_digit_at.reset();
}

}  // namespace tavro::editor
