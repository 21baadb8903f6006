/*
 * Stores text-mode output in a grid of cells, row after row, and reads it back as code page 437 or
 * UTF-8. Writers clip their range first, then call Unsplit on the cells at the edges of what they
 * overwrite, and only then store, because Unsplit reads the old widths. That order keeps the two
 * halves of a wide character together. Readers skip cells of width 0, so such a character comes
 * out once.
 */
#include "host/screen.h"

#include <algorithm>
#include <optional>

#include "base/cp437.h"
#include "base/unicode.h"

namespace tavro::host {
int64_t PutChar(std::span<Cell> row, int64_t x, int64_t end, char32_t ch, uint8_t attr) {
  ch = base::ShownChar(ch);
  const int width = base::CharCells(ch);
  end = std::min(end, static_cast<int64_t>(row.size()));
  // The width is returned even when nothing is drawn, so the caller's position still advances:
  // after a wide character at x = -1 the next one starts at 1.
  if (width == 0 || x < 0 || x >= end) {
    return width;
  }
  Unsplit(row, x);
  if (width == 1 || x + 1 >= end) {
    row[x] = Cell{width == 1 ? ch : U' ', attr, 1};
    return width;
  }
  // This cell may be the left half of another wide character, whose right half at x + 2 then turns
  // blank.
  Unsplit(row, x + 1);
  row[x] = Cell{ch, attr, 2};
  row[x + 1] = Cell{U' ', attr, 0};
  return width;
}

Screen::Screen(int64_t width, int64_t height)
    : width_(width), height_(height), cells_(static_cast<size_t>(width * height)) {}

void Screen::Put(int64_t x, int64_t y, uint8_t ch, uint8_t attr) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    return;
  }
  // Code page 437 has a printable glyph for every code, all of them narrow.
  const std::span<Cell> row = RowCells(y);
  Unsplit(row, x);
  row[x] = Cell{base::Cp437ToUnicode(ch), attr, 1};
}

void Screen::PutText(int64_t x, int64_t y, std::string_view text, uint8_t attr) {
  for (char c : text) {
    // x moves on for clipped characters too: "HELLO" put at -2 shows LLO from column 0.
    Put(x++, y, static_cast<uint8_t>(c), attr);
  }
}

int64_t Screen::PutChar(int64_t x, int64_t y, char32_t ch, uint8_t attr) {
  if (y < 0 || y >= height_) {
    return base::CharCells(base::ShownChar(ch));
  }
  return host::PutChar(RowCells(y), x, width_, ch, attr);
}

int64_t Screen::PutUtf8(int64_t x, int64_t y, std::string_view text, uint8_t attr, int64_t end) {
  const int64_t start = x;
  for (size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::DecodeUtf8(text, i);
    i += c.length;
    // RowCells checks no bounds, so text on a row off the grid is only measured.
    if (y >= 0 && y < height_) {
      x += host::PutChar(RowCells(y), x, end, c.ch, attr);
    } else {
      x += base::CharCells(base::ShownChar(c.ch));
    }
  }
  return x - start;
}

void Screen::PutCells(int64_t x, int64_t y, std::span<const Cell> cells) {
  if (y < 0 || y >= height_) {
    return;
  }
  // The cells are whole inside; only the run's two ends can cut a wide
  // character, of the grid's or of the run's.
  const int64_t first = std::max<int64_t>(x, 0);
  // With x = -2 and five cells, first is 0 and end 3, so the copy takes cells 2 to 4 of the run.
  const int64_t end = std::min(x + static_cast<int64_t>(cells.size()), width_);
  if (first >= end) {
    return;
  }
  const std::span<Cell> row = RowCells(y);
  Unsplit(row, first);
  Unsplit(row, end - 1);
  std::copy(cells.begin() + (first - x), cells.begin() + (end - x), row.begin() + first);
  if (row[first].width == 0) {
    row[first] = Cell{U' ', row[first].attr, 1};
  }
  if (row[end - 1].width == 2) {
    row[end - 1] = Cell{U' ', row[end - 1].attr, 1};
  }
}

void Screen::Fill(const Rect& rect, uint8_t ch, uint8_t attr) {
  const int64_t left = std::max<int64_t>(rect.left, 0);
  const int64_t right = std::min(rect.left + rect.width, width_);
  // Without this return, a rectangle wholly off the grid could make Unsplit index outside the row.
  if (left >= right) {
    return;
  }
  const Cell cell{base::Cp437ToUnicode(ch), attr, 1};
  for (int64_t y = std::max<int64_t>(rect.top, 0); y < std::min(rect.top + rect.height, height_);
       ++y) {
    const std::span<Cell> row = RowCells(y);
    Unsplit(row, left);
    Unsplit(row, right - 1);
    std::fill(row.begin() + left, row.begin() + right, cell);
  }
}

void Screen::Frame(const Rect& r, FrameStyle style, uint8_t attr) {
  static constexpr uint8_t kSingle[] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
  static constexpr uint8_t kDouble[] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  // The first four glyphs are the corners, top pair then bottom pair; the horizontal and vertical
  // sides follow.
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

// count is in cells: four cells holding two wide characters give two bytes. Only the right edge is
// clipped, so x and y must lie on the grid.
std::string Screen::Text(int64_t x, int64_t y, int64_t count) const {
  std::string out;
  for (int64_t i = x; i < x + count && i < width_; ++i) {
    const Cell& cell = At(i, y);
    if (cell.width != 0) {
      const std::optional<uint8_t> code = base::UnicodeToCp437(cell.ch);
      out += code ? static_cast<char>(*code) : '?';
    }
  }
  return out;
}

std::string Screen::TextUtf8(int64_t x, int64_t y, int64_t count) const {
  std::string out;
  for (int64_t i = x; i < x + count && i < width_; ++i) {
    if (At(i, y).width != 0) {
      base::AppendUtf8(out, At(i, y).ch);
    }
  }
  return out;
}

std::string Screen::ToString() const {
  std::string out;
  for (int64_t y = 0; y < height_; ++y) {
    // The break goes before each row but the first, so none trails the text.
    if (y > 0) {
      out += '\n';
    }
    out += Row(y);
  }
  return out;
}

std::string Screen::ToUtf8() const {
  std::string out;
  for (int64_t y = 0; y < height_; ++y) {
    if (y > 0) {
      out += '\n';
    }
    out += RowUtf8(y);
  }
  return out;
}

}  // namespace tavro::host
