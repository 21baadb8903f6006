#include "editor/page_view.h"

#include <array>

#include "host/text.h"
#include "view/pair_text.h"

namespace tavro::editor {

static std::string TwoDigitHex(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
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
  s.working_copy.ReadAt(first, page);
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
      text.Print(view::PairText(view::ByteText(s.table, b1), view::ByteText(s.table, b2)), false);
    }
    hex.Print("", true);
    text.Print("", true);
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
