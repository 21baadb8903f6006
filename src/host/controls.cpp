#include "host/controls.h"

#include <algorithm>

#include "host/error.h"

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

void PictureBox::Print(std::string_view text, bool new_line) {
  const uint8_t attr = Attr(back(), fore());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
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
      if (column_ >= 0 && column_ < inner_width() && row_ >= 0 && row_ < inner_height()) {
        image_[row_ * inner_width() + column_] = Cell{static_cast<uint8_t>(c), attr};
      }
      ++column_;
    }
  }
  if (new_line) {
    NewLine();
  }
}

std::string PictureBox::ImageRow(int64_t y) const {
  std::string out;
  for (int64_t x = 0; x < inner_width(); ++x) {
    out += static_cast<char>(ImageAt(x, y).ch);
  }
  return out;
}

void PictureBox::Draw(Screen& screen, int64_t x, int64_t y, bool focused) const {
  screen.Frame({x, y, outer_width(), outer_height()}, Screen::FrameStyle::kSingle,
               Attr(back(), fore()));
  // A yellow mark in the corner tells where keys go; one cell, so that moving
  // the focus costs the terminal a few bytes, not a whole frame.
  if (focused) {
    screen.Put(x, y, kFocusMark, Attr(back(), kYellow));
  }
  for (int64_t row = 0; row < inner_height(); ++row) {
    for (int64_t col = 0; col < inner_width(); ++col) {
      const Cell& cell = ImageAt(col, row);
      screen.Put(x + 1 + col, y + 1 + row, cell.ch, cell.attr);
    }
  }
}

Label::Label(std::string name, Rect rect, uint8_t back, uint8_t fore, std::string caption)
    : Control(ControlKind::kLabel, std::move(name), rect, back, fore, -1),
      caption_(std::move(caption)) {}

std::string Label::ShownText() const {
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

void Label::Draw(Screen& screen, int64_t x, int64_t y, bool) const {
  std::string shown = ShownText();
  int64_t width = std::max<int64_t>(outer_width(), static_cast<int64_t>(shown.size()));
  screen.Fill({x, y, width, outer_height()}, ' ', Attr(back(), fore()));
  screen.PutText(x, y, shown, Attr(back(), fore()));
}

ScrollBar::ScrollBar(std::string name, Rect rect, int tab_index)
    : Control(ControlKind::kScrollBar, std::move(name), rect, kWhite, kBlack, tab_index) {}

void ScrollBar::SetValue(int64_t value) {
  if (value < min_ || value > max_) {
    throw RuntimeError(ErrorCode::kInvalidPropertyValue);
  }
  if (value == value_) {
    return;
  }
  value_ = value;
  if (on_change_) {
    on_change_();
  }
}

void ScrollBar::SetMax(int64_t max) {
  if (max < min_) {
    throw RuntimeError(ErrorCode::kInvalidPropertyValue);
  }
  max_ = max;
  if (value_ > max_) {
    value_ = max_;
    if (on_change_) {
      on_change_();
    }
  }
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
