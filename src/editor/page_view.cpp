#include "editor/page_view.h"

#include <algorithm>
#include <vector>

#include "base/hex.h"
#include "view/pair_text.h"

namespace tavro::editor {

namespace {

PageKey CurrentKey(const State& s) {
  return {.first = s.page_start(),
          .copy_serial = s.working_copy.serial(),
          .table_version = s.table.version()};
}

}  // namespace

const ShownPage& CurrentPage(const State& s) {
  return s.pages.Get(CurrentKey(s), s.working_copy, s.table);
}

const ShownPage& DrawnPage(const State& s) {
  const PageKey key = s.overlays.page_under_echoes.value_or(CurrentKey(s));
  return s.pages.Get(key, s.working_copy, s.table);
}

view::TokenStarts::Found TokenStartAt(const State& s, int64_t offset) {
  if (!s.working_copy.is_open()) {
    return {.start = offset, .exact = true, .state = {}};
  }
  return s.pages.TokenStart(offset, s.working_copy, s.table);
}

void FreshDrawing(State& s) {
  s.overlays = {};
}

void MarkCursor(State& s) {
  s.overlays.marks.reset();
  if (!s.working_copy.is_open() || s.cursor_index < 0 || s.cursor_index >= view::kPageBytes) {
    return;
  }
  s.overlays.marks = Marks{
      .row = s.cursor_index / view::kRowBytes,
      .column = s.cursor_index % view::kRowBytes,
      .text = s.table.is_line_format() ? Marks::Text::kToken : Marks::Text::kByteText,
  };
}

void ScrollBarChange(State& s, int64_t page) {
  TurnPage(s, page);
}

void TurnPage(State& s, int64_t page) {
  if (page == s.page_number) {
    return;
  }
  s.page_number = page;
  s.low_digit_at.reset();  // the cursor's byte changed with the page
  FreshDrawing(s);
  MarkCursor(s);  // the cursor keeps its place on the page turned to
  s.offset_shown = s.cursor_offset();
}

void ShowPage(State& s, int64_t page) {
  if (page == s.page_number) {
    FreshDrawing(s);
    return;
  }
  s.last_page = std::max(s.last_page, page);
  TurnPage(s, page);
}

void SetLastPage(State& s, int64_t last) {
  s.last_page = last;
  TurnPage(s, std::min(s.page_number, last));
}

void OffsetPaneClick(State& s) {
  if (!s.working_copy.is_open()) {
    return;
  }
  FreshDrawing(s);
  s.working_copy.LengthOnDisk();
  // The key may be the same as before, and a page still held under it would show the bytes read
  // earlier.
  s.pages.Forget();
}

// Row `r` of the text pane with a 256-field table: each pair's text side by
// side, in code page 437.
std::string PairRow(const State& s, const ShownPage& page, int64_t r) {
  std::string row;
  for (int64_t k = 0; k < view::kRowBytes; k += 2) {
    const int64_t at = r * view::kRowBytes + k;
    row += view::PairText(view::ByteText(s.table, page.At(at)),
                          view::ByteText(s.table, page.At(at + 1)));
  }
  return row;
}

// The text pane column where byte column j's text starts: the display widths
// of the bytes before it, as the text pane's pointer walk counts them.
int64_t ByteTextColumn(const State& s, const ShownPage& page, int64_t row, int64_t j) {
  int64_t column = 0;
  for (int64_t k = 0; k < j; ++k) {
    column += view::ByteTextWidth(s.table, page.At(row * view::kRowBytes + k));
  }
  return column;
}

// A 256-field row wider than the pane scrolls as a line-table row does: to
// the byte a key put the cursor on, with « and » at the edges it goes on
// past. A press leaves it at its start, where the pointer walk counts from.
view::RowView PairRowView(const State& s, const ShownPage& page, int64_t r) {
  const view::TextRow row{.text = {}, .cells = std::ssize(PairRow(s, page, r))};
  const std::optional<Marks>& marks = s.overlays.marks;
  if (marks && marks->row == r && marks->text == Marks::Text::kByteText) {
    const uint8_t byte = page.At(r * view::kRowBytes + marks->column);
    return view::ViewShowing(row, ByteTextColumn(s, page, r, marks->column),
                             std::max<int64_t>(1, view::ByteTextWidth(s.table, byte)));
  }
  return view::ViewShowing(row, 0, 1);
}

size_t TokenHolding(const view::TextPage& page, int64_t offset) {
  // Relies on tokens in rising offset order. With tokens at 0, 2 and 5, offset 4 gives index 1.
  // The token's length is not checked, so an offset past the last token's end still gives that
  // token.
  size_t found = SIZE_MAX;
  for (size_t k = 0; k < page.tokens.size() && page.tokens[k].offset <= offset; ++k) {
    found = k;
  }
  return found;
}

view::RowView RowViewOf(const State& s, const ShownPage& page, int64_t row) {
  const view::TextRow& shown = page.text.rows[static_cast<size_t>(row)];
  const std::optional<Marks>& marks = s.overlays.marks;
  if (marks && marks->text == Marks::Text::kToken) {
    const size_t token =
        TokenHolding(page.text, page.key.first + marks->row * view::kRowBytes + marks->column);
    // The row that counts is the one where the token begins, which may be above the marked byte's
    // row. A token begun on the page before has a negative distance, clamped to 0, and so belongs
    // to row 0.
    if (token != SIZE_MAX &&
        std::max<int64_t>(page.text.tokens[token].offset - page.key.first, 0) / view::kRowBytes ==
            row) {
      return view::ViewShowing(shown, page.text.first_cells[token],
                               std::max<int64_t>(1, view::TokenCells(page.text, token)));
    }
  }
  return view::ViewShowing(shown, 0, 1);
}

std::string TokenStatus(const State& s, const ShownPage& page, size_t token) {
  const view::Token& t = page.text.tokens[token];
  std::vector<uint8_t> bytes(static_cast<size_t>(t.length));
  // page.held begins at page.start, so this is the token's index in it. A token not wholly inside
  // is read from the working copy instead, cut to the bytes that were there.
  const int64_t from = t.offset - page.start;
  if (from >= 0 && from + t.length <= std::ssize(page.held)) {
    std::copy_n(page.held.begin() + from, t.length, bytes.begin());
  } else {
    bytes.resize(s.working_copy.ReadSome(t.offset, bytes));
  }
  std::string status;
  for (uint8_t b : bytes) {
    base::AppendHex2(status, b);
  }
  if (t.kind == view::TokenKind::kSwitch) {
    // The table it goes on in, by its ID.
    const table::LineTables& tables = *s.table.line_tables();
    const table::LineEntry* entry = tables.tables[t.table].Match(bytes);
    // Without a matching switch entry the token falls through to the plain "bytes = text" form.
    if (entry != nullptr && entry->kind == table::EntryKind::kSwitch) {
      return status + " \u2192 " + tables.ids[entry->switch_table];
    }
  }
  std::string shown;
  view::ShownText(page.text.tokens.Text(t), shown);
  return status + " = " + shown;
}

}  // namespace tavro::editor
