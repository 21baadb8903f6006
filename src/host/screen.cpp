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

void Screen::Frame(const Rect& r, FrameStyle style, uint8_t attr) {
  static constexpr uint8_t kSingle[] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
  static constexpr uint8_t kDouble[] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  const uint8_t* g = style == FrameStyle::kSingle ? kSingle : kDouble;
  const int64_t right = r.left + r.width - 1;
  const int64_t bottom = r.top + r.height - 1;
  for (int64_t x = r.left + 1; x < right; ++x) {
    Put(x, r.top, g[4], attr);
    Put(x, bottom, g[4], attr);
  }
  for (int64_t y = r.top + 1; y < bottom; ++y) {
    Put(r.left, y, g[5], attr);
    Put(right, y, g[5], attr);
  }
  Put(r.left, r.top, g[0], attr);
  Put(right, r.top, g[1], attr);
  Put(r.left, bottom, g[2], attr);
  Put(right, bottom, g[3], attr);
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

}  // namespace tavro::host
