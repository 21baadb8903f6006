#include "host/controls.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "base/cp437.h"
#include "base/error.h"
#include "base/unicode.h"

namespace tavro::host {

namespace {

// 128 bits, so that a range of any 64-bit size maps without overflow.
__extension__ typedef __int128 Wide;

// a * b / c to the nearest whole number, for a, b >= 0 and c > 0.
int64_t ScaleRounded(int64_t a, int64_t b, int64_t c) {
  return static_cast<int64_t>((static_cast<Wide>(a) * b + c / 2) / c);
}

}  // namespace

PictureBox::PictureBox(std::string name, Rect rect, uint8_t back, uint8_t fore, int tab_index)
    : Control(ControlKind::kPictureBox, std::move(name), rect, back, fore, tab_index),
      image_(static_cast<size_t>(std::max<int64_t>(0, inner_width() * inner_height())),
             Cell{' ', Attr(back, fore)}) {}

void PictureBox::Clear() {
  std::fill(image_.begin(), image_.end(), Cell{' ', Attr(back(), fore())});
  column_ = 0;
  row_ = 0;
}

bool PictureBox::Layout(std::string_view text, size_t& i) {
  const char c = text[i];
  if (c == '\r') {
    if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    }
    NewLine();
  } else if (c == '\n') {
    NewLine();
  } else if (c == '\t') {
    column_ = (column_ / kTabWidth + 1) * kTabWidth;
  } else {
    return false;
  }
  return true;
}

void PictureBox::PutAtPosition(char32_t ch, uint8_t attr) {
  if (row_ < 0 || row_ >= inner_height()) {
    column_ += base::CharCells(base::ShownChar(ch));
    return;
  }
  const auto width = static_cast<size_t>(inner_width());
  const std::span<Cell> row(image_.data() + static_cast<size_t>(row_) * width, width);
  column_ += host::PutChar(row, column_, inner_width(), ch, attr);
}

void PictureBox::PutCell(int64_t x, int64_t y, const Cell& cell) {
  if (x < 0 || y < 0 || x >= inner_width() || y >= inner_height()) {
    return;
  }
  const auto width = static_cast<size_t>(inner_width());
  const std::span<Cell> row(image_.data() + static_cast<size_t>(y) * width, width);
  Unsplit(row, x);
  row[static_cast<size_t>(x)] = Cell{cell.ch, cell.attr, 1, cell.fore256, cell.back256};
}

void PictureBox::Invert(int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= inner_width() || y >= inner_height()) {
    return;
  }
  const CharacterCells shown = CharacterAt(x, y);
  Cell* row = image_.data() + static_cast<size_t>(y) * static_cast<size_t>(inner_width());
  for (int64_t k = shown.x; k < shown.x + shown.cells; ++k) {
    const uint8_t attr = row[k].attr;
    row[k].attr = static_cast<uint8_t>((attr >> 4) | (attr << 4));
  }
}

PictureBox::CharacterCells PictureBox::CharacterAt(int64_t x, int64_t y) const {
  if (ImageAt(x, y).width == 0 && x > 0) {
    --x;  // the right half of a wide character
  }
  return {.x = x, .cells = ImageAt(x, y).width == 2 && x + 1 < inner_width() ? 2 : 1};
}

void PictureBox::Print(std::string_view text, bool new_line) {
  const uint8_t attr = Attr(back(), fore());
  const int64_t width = inner_width();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '\r' || c == '\n' || c == '\t') && Layout(text, i)) {
      continue;
    }
    // Every code page 437 glyph is narrow and printable.
    if (column_ >= 0 && column_ < width && row_ >= 0 && row_ < inner_height()) {
      Cell& cell = image_[static_cast<size_t>(row_ * width + column_)];
      if (cell.width != 1) {
        Unsplit(std::span(image_.data() + row_ * width, static_cast<size_t>(width)), column_);
      }
      cell = Cell{base::Cp437ToUnicode(static_cast<uint8_t>(c)), attr, 1};
    }
    ++column_;
  }
  if (new_line) {
    NewLine();
  }
}

void PictureBox::PrintUtf8(std::string_view text, bool new_line) {
  const uint8_t attr = Attr(back(), fore());
  for (size_t i = 0; i < text.size();) {
    if (Layout(text, i)) {
      ++i;
      continue;
    }
    const base::Utf8Char c = base::DecodeUtf8(text, i);
    PutAtPosition(c.ch, attr);
    i += c.length;
  }
  if (new_line) {
    NewLine();
  }
}

void PictureBox::Draw(Screen& screen, int64_t x, int64_t y, bool focused) const {
  screen.Frame({x, y, outer_width(), outer_height()}, Screen::FrameStyle::kSingle,
               Attr(back(), fore()));
  // A yellow mark in the corner tells where keys go; one cell, so that moving
  // the focus costs the terminal a few bytes, not a whole frame.
  if (focused) {
    screen.Put(x, y, kFocusMark, Attr(back(), kYellow));
  }
  const auto width = static_cast<size_t>(std::max<int64_t>(inner_width(), 0));
  for (int64_t row = 0; row < inner_height(); ++row) {
    screen.PutCells(x + 1, y + 1 + row,
                    std::span(image_.data() + static_cast<size_t>(row) * width, width));
  }
}

Label::Label(std::string name, Rect rect, uint8_t back, uint8_t fore, std::string caption)
    : Control(ControlKind::kLabel, std::move(name), rect, back, fore, -1),
      caption_(std::move(caption)) {}

std::string Label::caption() const {
  return utf8_ ? base::Cp437FromUtf8(caption_) : caption_;
}

std::string Label::caption_utf8() const {
  return utf8_ ? caption_ : base::Utf8FromCp437(caption_);
}

std::string Label::ShownText() const {
  if (utf8_) {
    return base::Cp437FromUtf8(ShownUtf8());
  }
  const auto width = static_cast<size_t>(outer_width());
  if (caption_.size() <= width) {
    return caption_;
  }
  if (show_end_) {
    return std::string(1, static_cast<char>(kMoreMark)) +
           caption_.substr(caption_.size() - width + 1);
  }
  return caption_.substr(0, static_cast<size_t>(std::max(outer_width(), max_width_)));
}

std::string Label::ShownUtf8() const {
  if (!utf8_) {
    return base::Utf8FromCp437(ShownText());
  }
  if (base::TextCells(caption_) <= outer_width()) {
    return caption_;
  }
  // The characters of the caption, each with the bytes it takes.
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < caption_.size();) {
    const size_t n = base::DecodeUtf8(caption_, i).length;
    chars.push_back(std::string_view(caption_).substr(i, n));
    i += n;
  }
  if (show_end_) {
    // The mark, then as much of the end as fits whole in the other cells.
    std::string out;
    base::AppendUtf8(out, base::Cp437ToUnicode(kMoreMark));
    int64_t room = outer_width() - 1;
    size_t first = chars.size();
    while (first > 0 && base::TextCells(chars[first - 1]) <= room) {
      room -= base::TextCells(chars[--first]);
    }
    for (size_t k = first; k < chars.size(); ++k) {
      out += chars[k];
    }
    return out;
  }
  std::string out;
  int64_t room = std::max(outer_width(), max_width_);
  for (std::string_view c : chars) {
    room -= base::TextCells(c);
    if (room < 0) {
      break;
    }
    out += c;
  }
  return out;
}

std::vector<std::string> Label::ShownRowsUtf8() const {
  const std::string caption = caption_utf8();
  if (max_rows_ <= 1 || base::TextCells(caption) <= outer_width()) {
    return {ShownUtf8()};
  }
  std::vector<std::string> rows(1);
  int64_t cells = 0;
  for (size_t i = 0; i < caption.size();) {
    const size_t n = base::DecodeUtf8(caption, i).length;
    const std::string_view c = std::string_view(caption).substr(i, n);
    const int64_t width = base::TextCells(c);
    if (cells + width > outer_width()) {
      if (std::ssize(rows) == max_rows_) {
        // No row left: the last one ends in the mark.
        std::string& last = rows.back();
        while (!last.empty() && cells + 1 > outer_width()) {
          size_t back = last.size() - 1;
          while (back > 0 && (static_cast<uint8_t>(last[back]) & 0xC0) == 0x80) {
            --back;
          }
          cells -= base::TextCells(std::string_view(last).substr(back));
          last.resize(back);
        }
        base::AppendUtf8(last, base::Cp437ToUnicode(kMoreMark));
        return rows;
      }
      rows.emplace_back();
      cells = 0;
    }
    rows.back() += c;
    cells += width;
    i += n;
  }
  return rows;
}

void Label::Draw(Screen& screen, int64_t x, int64_t y, bool) const {
  const uint8_t attr = Attr(back(), fore());
  if (max_rows_ > 1) {
    const std::vector<std::string> rows = ShownRowsUtf8();
    for (size_t r = 0; r < rows.size(); ++r) {
      const int64_t row_y = y + static_cast<int64_t>(r);
      screen.Fill({x, row_y, outer_width(), 1}, ' ', attr);
      screen.PutUtf8(x, row_y, rows[r], attr, x + outer_width());
    }
    return;
  }
  if (!utf8_) {
    std::string shown = ShownText();
    int64_t width = std::max<int64_t>(outer_width(), static_cast<int64_t>(shown.size()));
    screen.Fill({x, y, width, outer_height()}, ' ', attr);
    screen.PutText(x, y, shown, attr);
    return;
  }
  const std::string shown = ShownUtf8();
  const int64_t width = std::max(outer_width(), base::TextCells(shown));
  screen.Fill({x, y, width, outer_height()}, ' ', attr);
  screen.PutUtf8(x, y, shown, attr, x + width);
}

ScrollBar::ScrollBar(std::string name, Rect rect, int tab_index)
    : Control(ControlKind::kScrollBar, std::move(name), rect, kWhite, kBlack, tab_index) {}

void ScrollBar::SetValue(int64_t value) {
  if (value < min_ || value > max_) {
    throw base::RuntimeError(base::ErrorCode::kInvalidPropertyValue);
  }
  if (value == value_) {
    return;
  }
  value_ = value;
  if (on_change_) {
    on_change_(value_);
  }
}

void ScrollBar::Show(int64_t max, int64_t value) {
  if (max < min_ || value < min_ || value > max) {
    throw base::RuntimeError(base::ErrorCode::kInvalidPropertyValue);
  }
  max_ = max;
  value_ = value;
}

void ScrollBar::Step(int64_t delta) {
  int64_t target = value_;
  if (delta < 0) {
    target = (value_ - min_ < -delta) ? min_ : value_ + delta;
  } else {
    target = (max_ - value_ < delta) ? max_ : value_ + delta;
  }
  SetValue(target);
}

int64_t ScrollBar::ThumbRow() const {
  int64_t span = trough_length() - 1;
  if (max_ <= min_ || span <= 0) {
    return 0;
  }
  // Rounded the same way as ValueAtTroughRow, so that the value a cell
  // stands for is drawn in that cell.
  return ScaleRounded(value_ - min_, span, max_ - min_);
}

int64_t ScrollBar::ValueAtTroughRow(int64_t row) const {
  int64_t span = trough_length() - 1;
  row = std::clamp<int64_t>(row, 0, std::max<int64_t>(span, 0));
  if (max_ <= min_ || span <= 0) {
    return min_;
  }
  return min_ + ScaleRounded(max_ - min_, row, span);
}

void ScrollBar::Draw(Screen& screen, int64_t x, int64_t y, bool focused) const {
  const uint8_t arrows = Attr(kWhite, kBlack);
  const uint8_t trough = Attr(kBlue, kWhite);
  screen.Put(x, y, 0x18, arrows);                       // ↑
  screen.Put(x, y + outer_height() - 1, 0x19, arrows);  // ↓
  for (int64_t row = 0; row < trough_length(); ++row) {
    screen.Put(x, y + 1 + row, 0xB0, trough);  // ░
  }
  // With the focus, the thumb is the yellow mark the panes show.
  screen.Put(x, y + 1 + ThumbRow(), 0xFE, focused ? Attr(kBlue, kYellow) : Attr(kWhite, kBlack));
}

std::string MenuEntry::ShownCaption() const {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
    }
    out += caption[i];
  }
  return out;
}

int64_t MenuEntry::AccessIndex() const {
  int64_t shown = 0;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      return shown;
    }
    ++shown;
  }
  return -1;
}

char MenuEntry::AccessKey() const {
  int64_t index = AccessIndex();
  if (index < 0) {
    return 0;
  }
  char c = ShownCaption()[static_cast<size_t>(index)];
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace tavro::host
