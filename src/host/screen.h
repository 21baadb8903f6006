#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::host {

// The 16 text-mode colours, in their PC order (not the ANSI one).
enum Colour : uint8_t {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kWhite = 7,
  kGrey = 8,
  kBrightBlue = 9,
  kBrightGreen = 10,
  kBrightCyan = 11,
  kBrightRed = 12,
  kBrightMagenta = 13,
  kYellow = 14,
  kBrightWhite = 15,
};

constexpr uint8_t Attr(uint8_t back, uint8_t fore) {
  return static_cast<uint8_t>(back * 16 + fore);
}

// One character cell: a code page 437 character and its attribute
// (background x 16 + foreground).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = Attr(kBlack, kWhite);
  bool operator==(const Cell&) const = default;
};

struct Rect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool Contains(int64_t x, int64_t y) const {
    return x >= left && x < left + width && y >= top && y < top + height;
  }
  bool operator==(const Rect&) const = default;
};

// A plain grid of cells. It does no I/O; backends present it.
class Screen {
 public:
  static constexpr int64_t kWidth = 80;
  static constexpr int64_t kHeight = 25;

  Screen(int64_t width = kWidth, int64_t height = kHeight);

  int64_t width() const { return width_; }
  int64_t height() const { return height_; }

  const Cell& At(int64_t x, int64_t y) const { return cells_[y * width_ + x]; }
  Cell& At(int64_t x, int64_t y) { return cells_[y * width_ + x]; }

  // Writes are clipped to the grid (and to `clip` where given).
  void Put(int64_t x, int64_t y, uint8_t ch, uint8_t attr);
  void PutText(int64_t x, int64_t y, std::string_view text, uint8_t attr);
  void Fill(const Rect& rect, uint8_t ch, uint8_t attr);
  void Clear(uint8_t attr = Attr(kBlack, kWhite)) { Fill({0, 0, width_, height_}, ' ', attr); }

  // Row y as its raw code page 437 characters.
  std::string Row(int64_t y) const;
  // Characters x to x + count - 1 of row y.
  std::string Text(int64_t x, int64_t y, int64_t count) const;
  // All rows, joined by '\n'.
  std::string ToString() const;

  // A frame one cell thick around `rect`: corners ┌┐└┘ and sides ─│ in the
  // single style, ╔╗╚╝ ═║ in the double one.
  enum class FrameStyle { kSingle, kDouble };
  void Frame(const Rect& rect, FrameStyle style, uint8_t attr);

  bool operator==(const Screen&) const = default;

 private:
  int64_t width_;
  int64_t height_;
  std::vector<Cell> cells_;
};

}  // namespace tavro::host
