#pragma once

#include <cstdint>
#include <span>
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

// One character cell: a Unicode character and its attribute (background x 16
// + foreground). A wide character takes two cells: the left one holds it with
// width 2, the right one holds nothing of its own and has width 0.
struct Cell {
  char32_t ch = U' ';
  uint8_t attr = Attr(kBlack, kWhite);
  uint8_t width = 1;
  // Colours of the 256-colour palette (xterm's numbers) shown instead of
  // attr's foreground or background where the terminal has them; 0: attr's.
  uint8_t fore256 = 0;
  uint8_t back256 = 0;
  bool operator==(const Cell&) const = default;
};

// Before cell x of `row` is overwritten: a wide character of which it is one
// half becomes a blank in its other half, so that no half is left alone.
inline void Unsplit(std::span<Cell> row, int64_t x) {
  if (row[x].width == 0 && x > 0) {
    row[x - 1] = Cell{U' ', row[x - 1].attr, 1};
  } else if (row[x].width == 2 && x + 1 < static_cast<int64_t>(row.size())) {
    row[x + 1] = Cell{U' ', row[x + 1].attr, 1};
  }
}

// The 256-colour palette's greys from white (0) to black (25): its white,
// its ramp of 24 greys and its black.
constexpr uint8_t Grey256(int step) {
  return static_cast<uint8_t>(step <= 0 ? 231 : step >= 25 ? 16 : 256 - step);
}

// Writes `ch` (as ShownChar shows it) into cell x of `row` and returns the
// cells it takes, which is how far a print position moves on. Only cells
// before `end` are written. A wide character is never cut: one whose half is
// overwritten leaves a blank in its other half, and one that would not fit
// before `end` is not drawn, a blank taking the cell where it would begin. A
// character of width 0 is not drawn.
int64_t PutChar(std::span<Cell> row, int64_t x, int64_t end, char32_t ch, uint8_t attr);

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

  // Writes are clipped to the grid. Put, PutText and Fill take code page 437
  // characters; PutChar and PutUtf8 Unicode, and they return the cells
  // taken (see PutChar above).
  void Put(int64_t x, int64_t y, uint8_t ch, uint8_t attr);
  void PutText(int64_t x, int64_t y, std::string_view text, uint8_t attr);
  int64_t PutChar(int64_t x, int64_t y, char32_t ch, uint8_t attr);
  // Stops before column `end` (the grid's width when less).
  int64_t PutUtf8(int64_t x, int64_t y, std::string_view text, uint8_t attr, int64_t end);
  // Copies a row of cells (of another grid, whose wide characters are whole)
  // to (x, y) onwards.
  void PutCells(int64_t x, int64_t y, std::span<const Cell> cells);
  void Fill(const Rect& rect, uint8_t ch, uint8_t attr);
  void Clear(uint8_t attr = Attr(kBlack, kWhite)) { Fill({0, 0, width_, height_}, ' ', attr); }

  // Row y in code page 437, one character a cell: what code page 437 lacks
  // is '?', the right half of a wide character is left out.
  std::string Row(int64_t y) const;
  // Characters x to x + count - 1 of row y, as Row.
  std::string Text(int64_t x, int64_t y, int64_t count) const;
  // The same in UTF-8, as the cells show them.
  std::string RowUtf8(int64_t y) const { return TextUtf8(0, y, width_); }
  std::string TextUtf8(int64_t x, int64_t y, int64_t count) const;
  // All rows, joined by '\n'.
  std::string ToString() const;
  std::string ToUtf8() const;

  // A frame one cell thick around `rect`: corners ┌┐└┘ and sides ─│ in the
  // single style, ╔╗╚╝ ═║ in the double one.
  enum class FrameStyle { kSingle, kDouble };
  void Frame(const Rect& rect, FrameStyle style, uint8_t attr);

  bool operator==(const Screen&) const = default;

 private:
  std::span<Cell> RowCells(int64_t y) {
    return {cells_.data() + y * width_, static_cast<size_t>(width_)};
  }

  int64_t width_;
  int64_t height_;
  std::vector<Cell> cells_;
};

}  // namespace tavro::host
