#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiles/tiles.h"

namespace tavro::tiles {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// `count` greys from white for value 0 to black for the last.
std::vector<Rgb> GreyPalette(int count);

// A palette file: one colour a line as RRGGBB (hexadecimal, '#' before it
// allowed), blank lines skipped. Its first `count` colours, or nothing with
// `error` saying what is wrong: a line that is no colour, or fewer colours
// than `count`.
std::optional<std::vector<Rgb>> ParsePalette(std::string_view text, int count, std::string& error);

// The sheet as a PNG picture, each pixel `scale` x `scale` in the colour
// `palette` gives its value (a value past the palette's end is black). The
// picture must be at most kMostPicturePixels.
std::vector<uint8_t> EncodePng(const Sheet& sheet, const std::vector<Rgb>& palette, int64_t scale);

inline constexpr int64_t kMostPicturePixels = int64_t{1} << 28;

}  // namespace tavro::tiles
