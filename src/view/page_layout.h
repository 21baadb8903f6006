#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace tavro::view {

constexpr int64_t kRowBytes = 16;
constexpr int64_t kRows = 12;
constexpr int64_t kPageBytes = kRowBytes * kRows;  // 192

// The last offset a byte can have: a file holds at most 2^63 - 1 bytes.
constexpr int64_t kLastOffset = std::numeric_limits<int64_t>::max() - 1;

// `offset + n` for two offsets or counts (not negative), or one past
// kLastOffset where the sum would go beyond it. The largest file's last page
// starts 127 bytes before its end, so sums on it can pass any position.
constexpr int64_t OffsetPlus(int64_t offset, int64_t n) {
  return n > kLastOffset + 1 - offset ? kLastOffset + 1 : offset + n;
}

// The offset of page `page_number`'s first byte, counted from 0.
constexpr int64_t PageStart(int64_t page_number) {
  return page_number * kPageBytes;
}

// The number of the last page that can be selected for a working copy of
// `length` bytes: INT(length / 192). When the length is a multiple of 192 that
// page begins at the end of the file and holds no bytes.
constexpr int64_t LastPage(int64_t length) {
  return length / kPageBytes;
}

// The `Offset` caption for a page number and cursor index: the offset in
// decimal with one leading blank.
std::string OffsetText(int64_t page_number, int64_t cursor_index);

// The offset pane's text for a row starting at `offset`: seven hexadecimal
// digits and a blank, eight digits up to FFFFFFFF, and past that a mark and
// the last seven digits, so that a digit shown is never a wrong one.
std::string RowOffsetText(int64_t offset);

}  // namespace tavro::view
