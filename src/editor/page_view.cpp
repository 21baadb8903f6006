#include "editor/page_view.h"

#include <array>

#include <vector>

#include "host/cp437.h"
#include "host/text.h"
#include "view/char_width.h"
#include "view/pair_text.h"

namespace tavro::editor {

static std::string TwoDigitHex(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

void LayOutPage(const State& s, int64_t page_number, view::TextPage& page) {
  const int64_t first = page_number * view::kPageBytes;
  // The page and, for a token at its end, what follows it.
  const size_t lookahead = s.table.lines()->max_token_length() - 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(view::kPageBytes) + lookahead);
  bytes.resize(s.working_copy.ReadSome(first + 1, bytes));
  const int64_t page_length = std::min<int64_t>(view::kPageBytes, std::ssize(bytes));
  view::LayOutTextPage(s.table, bytes, first, page_length, page);
}

void PrintShown(host::PictureBox& pane, std::string_view text, bool new_line) {
  // The cells hold code page 437: a character it lacks shows as '?' in each
  // cell that it takes.
  std::string cells;
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t ch = view::NextChar(text, pos);
    if (std::optional<uint8_t> code = host::UnicodeToCp437(ch)) {
      cells += static_cast<char>(*code);
    } else {
      cells.append(static_cast<size_t>(view::CharWidth(ch)), '?');
    }
  }
  pane.Print(cells, new_line);
}

// The text pane's rows for a line-format table.
static void DrawTextRows(State& s, host::PictureBox& text) {
  view::TextPage page;
  LayOutShownPage(s, page);
  for (const view::TextRow& row : page.rows) {
    PrintShown(text, row.text, true);
  }
}

void RedrawPage(State& s) {
  host::PictureBox& offsets = s.form.picture("Picture1");
  host::PictureBox& hex = s.form.picture("Picture2");
  host::PictureBox& text = s.form.picture("Picture3");
  offsets.Clear();
  hex.Clear();
  text.Clear();
  if (!s.working_copy.is_open()) {
    return;
  }
  // One positioned read for the whole page; bytes past the end read as 0.
  std::array<uint8_t, view::kPageBytes> page{};
  const int64_t first = s.page_number * view::kPageBytes;
  s.working_copy.ReadAt(first + 1, page);
  const bool lines = s.table.is_line_format();
  for (int64_t r = 0; r < view::kRows; ++r) {
    offsets.Print(view::RowOffsetText(first + r * view::kRowBytes), true);
    for (int64_t k = 0; k < view::kRowBytes / 2; ++k) {
      uint8_t b1 = page[static_cast<size_t>(r * view::kRowBytes + 2 * k)];
      uint8_t b2 = page[static_cast<size_t>(r * view::kRowBytes + 2 * k + 1)];
      hex.Print(TwoDigitHex(b1) + TwoDigitHex(b2), false);
      if (!lines) {
        text.Print(view::PairText(view::ByteText(s.table, b1), view::ByteText(s.table, b2)), false);
      }
    }
    hex.Print("", true);
    if (!lines) {
      text.Print("", true);
    }
  }
  if (lines) {
    DrawTextRows(s, text);
  }
}

void ScrollBarChange(State& s) {
  s.page_number = s.form.scroll_bar("VScroll1").value();
  RedrawPage(s);
  s.form.label("Offset").SetCaption(view::OffsetText(s.page_number, s.cursor_index));
}

void OffsetPaneClick(State& s) {
  if (!s.working_copy.is_open()) {
    return;
  }
  RedrawPage(s);
}

}  // namespace tavro::editor
