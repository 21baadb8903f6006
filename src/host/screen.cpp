#include "host/screen.h"

namespace tavro::host {

Screen::Screen(int64_t width, int64_t height)
    : width_(width), height_(height), cells_(static_cast<size_t>(width * height)) {}

void Screen::Put(int64_t x, int64_t y, uint8_t ch, uint8_t attr) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return;
  }
  At(x, y) = Cell{ch, attr};
}

void Screen::PutText(int64_t x, int64_t y, std::string_view text, uint8_t attr) {
  for (char c : text) {
    Put(x++, y, static_cast<uint8_t>(c), attr);
  }
}

void Screen::Fill(const Rect& rect, uint8_t ch, uint8_t attr) {
  for (int64_t y = rect.top; y < rect.top + rect.height; ++y) {
    for (int64_t x = rect.left; x < rect.left + rect.width; ++x) {
      Put(x, y, ch, attr);
    }
  }
}

std::string Screen::Row(int64_t y) const {
  return Text(0, y, width_);
}

std::string Screen::Text(int64_t x, int64_t y, int64_t count) const {
  std::string out;
  for (int64_t i = x; i < x + count && i < width_; ++i) {
    out += static_cast<char>(At(i, y).ch);
  }
  return out;
}

std::vector<uint8_t> Screen::AttrRow(int64_t y) const {
  std::vector<uint8_t> out;
  for (int64_t x = 0; x < width_; ++x) {
    out.push_back(At(x, y).attr);
  }
  return out;
}

std::string Screen::ToString() const {
  std::string out;
  for (int64_t y = 0; y < height_; ++y) {
    if (y > 0) {
      out += '\n';
    }
    out += Row(y);
  }
  return out;
}

std::string Screen::AttrDump() const {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (int64_t y = 0; y < height_; ++y) {
    if (y > 0) {
      out += '\n';
    }
    for (int64_t x = 0; x < width_; ++x) {
      out += kDigits[At(x, y).attr >> 4];
      out += kDigits[At(x, y).attr & 15];
    }
  }
  return out;
}

}  // namespace tavro::host
