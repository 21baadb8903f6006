/*
 * Measures characters in terminal cells and converts between UTF-8 and code points. Widths come
 * from two constant range lists searched by bisection, the zero-width one first. Decoding moves
 * the caller's position forward on every call, even over malformed bytes, so a loop over a text
 * ends.
 */
#include "view/char_width.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace tavro::view {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Combining marks and zero-width characters of the common scripts.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian Wide (W) and Fullwidth (F) characters.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

template <size_t N>
bool InRanges(const Range (&ranges)[N], char32_t ch) {
  // Finds the first range starting after ch; only the one before it can hold ch. This needs the
  // ranges sorted and free of overlaps. For 0x0490 that is 0x0483 to 0x0489, which ends too early,
  // so the answer is false.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), ch,
                             [](char32_t c, const Range& r) { return c < r.first; });
  return it != std::begin(ranges) && ch <= std::prev(it)->last;
}

}  // namespace

int CharWidth(char32_t ch) {
  if (ch < 0x0300) {
    return 1;
  }
  // Must come before the wide test: 0x302A to 0x302D also lie within the wide range 0x2E80 to
  // 0x303E and would otherwise take 2 cells.
  if (InRanges(kZeroWidth, ch)) {
    return 0;
  }
  // The dakuten and handakuten of 3099/309A are combining; the spacing ones
  // at 309B/309C stay wide with the rest of the kana.
  return InRanges(kWide, ch) ? 2 : 1;
}

// `pos` must be less than text.size(), as the first byte is read unchecked.
char32_t NextChar(std::string_view text, size_t& pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  size_t extra = 0;
  char32_t ch = 0;
  // The smallest code point that needs this many bytes, used below to reject overlong forms: C0 80
  // decodes to 0, under 0x80.
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, ch = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, ch = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, ch = c & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The count left includes the lead byte, so it must exceed `extra`. E3 81 at the end leaves 2
  // with 2 more needed, and is rejected.
  if (text.size() - pos <= extra) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t k = 1; k <= extra; ++k) {
    const auto t = static_cast<unsigned char>(text[pos + k]);
    if ((t & 0xC0) != 0x80) {
      // Steps over the lead byte alone, so the byte that broke the sequence is read afresh as a
      // possible start.
      ++pos;
      return 0xFFFD;
    }
    ch = (ch << 6) | (t & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return ch;
}

// Surrogates and values above 0x10FFFF are not checked for, so that is up to the caller.
// Three-byte example: 0x3042 gives E3 81 82.
void AppendUtf8(char32_t ch, std::string& out) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace tavro::view
