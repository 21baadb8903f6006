#include "editor/page_view.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.h"
#include "view/pair_text.h"

namespace tavro::editor {

static std::string TwoDigitHex(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// The page that starts at `first` as far as the working copy holds it, and
// after it what a token at its end may take, in one read.
static std::vector<uint8_t> ReadPageOnward(const State& s, int64_t first) {
  const size_t lookahead = s.table.lines()->max_token_length() - 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(view::kPageBytes) + lookahead);
  bytes.resize(s.working_copy.ReadSome(first, bytes));
  return bytes;
}

static void LayOut(const State& s,
                   int64_t first,
                   std::span<const uint8_t> bytes,
                   view::TextPage& page) {
  const int64_t page_length = std::min<int64_t>(view::kPageBytes, std::ssize(bytes));
  view::LayOutTextPage(s.table, bytes, first, page_length, page);
}

void LayOutPage(const State& s, int64_t page_number, view::TextPage& page) {
  const int64_t first = view::PageStart(page_number);
  LayOut(s, first, ReadPageOnward(s, first), page);
}

// The text pane's rows for a line-format table.
static void DrawTextRows(State& s, std::span<const uint8_t> bytes, host::PictureBox& text) {
  view::TextPage page;
  LayOut(s, s.page_start(), bytes, page);
  for (const view::TextRow& row : page.rows) {
    text.PrintUtf8(row.text, true);
  }
}

void RedrawPage(State& s) {
  host::PictureBox& offsets = *s.ui.offset_pane;
  host::PictureBox& hex = *s.ui.hex_pane;
  host::PictureBox& text = *s.ui.text_pane;
  offsets.Clear();
  hex.Clear();
  text.Clear();
  // An empty working copy has no page to show.
  if (!s.working_copy.is_open() || s.working_copy.Length() == 0) {
    return;
  }
  // One positioned read for the whole page; bytes past the end read as 0.
  std::array<uint8_t, view::kPageBytes> page{};
  const int64_t first = s.page_start();
  const bool lines = s.table.is_line_format();
  std::vector<uint8_t> onward;  // line format: the page and what follows it
  if (lines) {
    onward = ReadPageOnward(s, first);
    std::copy_n(onward.begin(), std::min(onward.size(), page.size()), page.begin());
  } else {
    s.working_copy.ReadAt(first, page);
  }
  for (int64_t r = 0; r < view::kRows; ++r) {
    const int64_t row_start = view::OffsetPlus(first, r * view::kRowBytes);
    if (row_start > view::kLastOffset) {
      break;  // no file reaches this row
    }
    offsets.Print(view::RowOffsetText(row_start), true);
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
    DrawTextRows(s, onward, text);
  }
}

void ScrollBarChange(State& s) {
  s.page_number = s.ui.scroll_bar->value();
  s.low_digit_at.reset();  // the cursor's byte changed with the page
  RedrawPage(s);
  s.ui.offset_label->SetCaption(view::OffsetText(s.page_number, s.cursor_index));
}

void ShowPage(State& s, int64_t page) {
  host::ScrollBar& bar = *s.ui.scroll_bar;
  if (page == bar.value()) {
    RedrawPage(s);
    return;
  }
  if (page > bar.max()) {
    bar.SetMax(page);
  }
  bar.SetValue(page);  // runs ScrollBarChange, which draws the page
}

void OffsetPaneClick(State& s) {
  if (!s.working_copy.is_open()) {
    return;
  }
  RedrawPage(s);
}

}  // namespace tavro::editor
