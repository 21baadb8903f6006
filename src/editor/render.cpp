#include "editor/render.h"

#include <algorithm>
#include <string>

#include "base/escape.h"
#include "base/hex.h"
#include "base/text.h"
#include "base/unicode.h"
#include "editor/page_view.h"
#include "editor/tile_view.h"
#include "view/pair_text.h"

namespace tavro::editor {

namespace {

void DrawOffsetsAndHex(const ShownPage& page, host::PictureBox& offsets, host::PictureBox& hex) {
  for (int64_t r = 0; r < view::kRows; ++r) {
    const int64_t row_start = view::OffsetPlus(page.key.first, r * view::kRowBytes);
    if (row_start > view::kLastOffset) {
      break;  // no file reaches this row
    }
    offsets.Print(view::RowOffsetText(row_start), true);
    std::string digits;
    for (int64_t k = 0; k < view::kRowBytes; ++k) {
      base::AppendHex2(digits, page.At(r * view::kRowBytes + k));  // bytes past the end read as 0
    }
    hex.Print(digits, true);
  }
}

// The text pane with a 256-field table.
void DrawPairs(const State& s, const ShownPage& page, host::PictureBox& text) {
  for (int64_t r = 0; r < view::kRows; ++r) {
    const std::string row = PairRow(s, page, r);
    const int64_t cells = std::ssize(row);
    if (cells <= view::kTextPaneCells) {
      text.Print(row, true);
      continue;
    }
    const view::TextRow shown{.text = base::Utf8FromCp437(row, base::Cp437Controls::kAsIs),
                              .cells = cells};
    text.PrintUtf8(view::ShownRow(shown, PairRowView(s, page, r)), true);
  }
}

void DrawTextRows(const State& s, const ShownPage& page, host::PictureBox& text) {
  for (int64_t r = 0; r < view::kRows; ++r) {
    const view::TextRow& row = page.text.rows[static_cast<size_t>(r)];
    text.PrintUtf8(view::ShownRow(row, RowViewOf(s, page, r)), true);
  }
}

// Two marks over the hex digits at `hex_column` of `row` (one, over the low
// digit, when that is the digit typed next), and a mark over the character
// drawn at (`text_column`, `text_row`) of the text pane: both cells of a wide
// one, so that no half of it is left blank beside the mark. What falls
// outside a pane is clipped.
void PrintMarks(State& s,
                int64_t row,
                int64_t hex_column,
                bool low_digit,
                int64_t text_column,
                int64_t text_row) {
  host::PictureBox& hex = *s.ui.hex_pane;
  if (low_digit) {
    hex.SetPrintPosition(hex_column + 1, row);
    hex.Print(std::string(1, kCursorMark), true);
  } else {
    hex.SetPrintPosition(hex_column, row);
    hex.Print(std::string(2, kCursorMark), true);
  }
  host::PictureBox& text = *s.ui.text_pane;
  int64_t marks = 1;
  if (text_column >= 0 && text_column < text.inner_width() && text_row >= 0 &&
      text_row < text.inner_height()) {
    const host::PictureBox::CharacterCells shown = text.CharacterAt(text_column, text_row);
    text_column = shown.x;
    marks = shown.cells;
  }
  text.SetPrintPosition(text_column, text_row);
  text.Print(std::string(static_cast<size_t>(marks), kCursorMark), true);
}

void DrawMarks(State& s, const ShownPage& page, const Marks& marks) {
  const int64_t hex_column = 2 * marks.column;
  switch (marks.text) {
    case Marks::Text::kByteColumn:
      PrintMarks(s, marks.row, hex_column, marks.low_digit, marks.column, marks.row);
      return;
    case Marks::Text::kPointer:
      PrintMarks(s, marks.row, hex_column, marks.low_digit, marks.pointer_x, marks.row);
      return;
    case Marks::Text::kByteText: {
      int64_t column = ByteTextColumn(s, page, marks.row, marks.column);
      if (!s.table.is_line_format() && marks.row >= 0 && marks.row < view::kRows) {
        column = PairRowView(s, page, marks.row).PaneCell(column);
      }
      PrintMarks(s, marks.row, hex_column, marks.low_digit, column, marks.row);
      return;
    }
    case Marks::Text::kToken:
      break;
  }
  const int64_t offset = page.key.first + marks.row * view::kRowBytes + marks.column;
  const size_t token = TokenHolding(page.text, offset);
  if (token == SIZE_MAX) {
    PrintMarks(s, marks.row, hex_column, marks.low_digit, 0, marks.row);
    return;
  }
  // Over the token's first character as drawn: the "…" of one begun on the
  // page before, a wide character whole.
  const view::Token& t = page.text.tokens[token];
  const int64_t row = std::max<int64_t>(t.offset - page.key.first, 0) / view::kRowBytes;
  const int64_t cell = RowViewOf(s, page, row).PaneCell(page.text.first_cells[token]);
  // A token that shows nothing of its own (a switch without a label) has no
  // cell: the character after it is shown inverted, not hidden by a block.
  const std::span<const view::Token> list = page.text.tokens.list();
  if (token + 1 < list.size() && page.text.first_cells[token + 1] == page.text.first_cells[token] &&
      (list[token + 1].offset - page.key.first) / view::kRowBytes == row &&
      page.text.tokens.Text(t).empty()) {
    PrintMarks(s, marks.row, hex_column, marks.low_digit, -1, -1);
    s.ui.text_pane->Invert(cell, row);
    return;
  }
  PrintMarks(s, marks.row, hex_column, marks.low_digit, cell, row);
}

// A key typed in the hex pane echoes its code over the byte, in hex without
// a leading zero, and its character in the text pane.
void DrawEcho(State& s, const Echo& echo) {
  host::PictureBox& hex = *s.ui.hex_pane;
  host::PictureBox& text = *s.ui.text_pane;
  hex.SetPrintPosition(2 * echo.column, echo.row);
  text.SetPrintPosition(echo.column, echo.row);
  hex.Print(base::HexText(static_cast<uint64_t>(echo.key_code)), true);
  text.Print(base::Chr(echo.key_code), true);
}

void DrawPanes(State& s) {
  const bool blank = !s.working_copy.is_open() || s.working_copy.Length() == 0;
  State::Rendered rendered{.panes_blank = blank, .page = {}, .overlays = s.overlays};
  const ShownPage* page = nullptr;
  if (!blank) {
    page = &DrawnPage(s);
    rendered.page = page->key;
  }
  if (s.rendered == rendered) {
    return;
  }
  s.rendered = rendered;
  host::PictureBox& offsets = *s.ui.offset_pane;
  host::PictureBox& hex = *s.ui.hex_pane;
  host::PictureBox& text = *s.ui.text_pane;
  offsets.Clear();
  hex.Clear();
  text.Clear();
  if (page == nullptr) {
    return;  // an empty or closed working copy has no page to show
  }
  DrawOffsetsAndHex(*page, offsets, hex);
  if (s.table.is_line_format()) {
    DrawTextRows(s, *page, text);
  } else {
    DrawPairs(s, *page, text);
  }
  if (s.overlays.marks) {
    DrawMarks(s, *page, *s.overlays.marks);
  }
  for (const Echo& echo : s.overlays.echoes) {
    DrawEcho(s, echo);
  }
}

// Names and table texts are shown with their format controls escaped, as
// on standard error: an override in a file name must not turn the rest of
// the line around, nor a line separator break it.
void SetCaption(host::Label& label, const Caption& caption) {
  if (caption.utf8) {
    label.SetCaptionUtf8(base::EscapeFormatControls(caption.text));
  } else {
    label.SetCaption(caption.text);
  }
}

}  // namespace

void Render(State& s) {
  try {
    DrawPanes(s);
    if (s.tiles.shown) {
      DrawTileView(s);
    }
  } catch (const base::RuntimeError& error) {
    // The working copy could not be read: the panes stay blank and say why.
    s.rendered.reset();
    s.ui.offset_pane->Clear();
    s.ui.hex_pane->Clear();
    s.ui.text_pane->Clear();
    s.status = {error.what()};
  }
  s.ui.scroll_bar->Show(s.last_page, s.page_number);
  s.ui.offset_label->SetCaption(s.offset_shown ? base::DecimalText(*s.offset_shown) : "");
  SetCaption(*s.ui.status_label, s.status);
  SetCaption(*s.ui.filename_label, {s.filename_caption});
  SetCaption(*s.ui.table_label, {s.table_name});
  s.form.SetMenuChecked("EditHexDigits", s.hex_digits);
  s.form.SetMenuChecked("TransType", s.type_through_table);
  s.form.SetMenuChecked("TransTiles", s.tiles.shown);
}

}  // namespace tavro::editor
