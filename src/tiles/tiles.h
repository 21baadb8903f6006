#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavro::tiles {

// The ways consoles store an 8x8 tile, each a row of kFormats.
enum class Format : uint8_t {
  k1bpp,      // one byte a row, the leftmost pixel in the high bit
  k2bppGb,    // Game Boy, SNES 2bpp: each row's two bit planes interleaved
  k2bppNes,   // NES: 8 bytes of plane 0, then 8 of plane 1
  k4bppSnes,  // SNES, PC Engine: planes 0/1 interleaved by row, then 2/3
  k4bppGba,   // GBA, DS: 4 bits a pixel, the left one in the low nibble
  k8bpp,      // one byte a pixel
};

struct FormatInfo {
  Format format;
  std::string_view name;
  int bits;  // a pixel's
};

inline constexpr FormatInfo kFormats[] = {
    {Format::k1bpp, "1bpp", 1},        {Format::k2bppGb, "2bpp-gb", 2},
    {Format::k2bppNes, "2bpp-nes", 2}, {Format::k4bppSnes, "4bpp-snes", 4},
    {Format::k4bppGba, "4bpp-gba", 4}, {Format::k8bpp, "8bpp", 8},
};

const FormatInfo& InfoOf(Format format);
// A format by its name, exactly as kFormats spells it.
std::optional<Format> ParseFormat(std::string_view name);
// "1bpp, 2bpp-gb, ..." for messages.
std::string_view FormatNames();
// The format after `format` in kFormats, the first after the last.
Format NextFormat(Format format);

inline int BitsPerPixel(Format format) {
  return InfoOf(format).bits;
}
// How many values a pixel may have: 2, 4, 16 or 256.
inline int ValueCount(Format format) {
  return 1 << BitsPerPixel(format);
}
// The bytes of one 8x8 tile.
inline int64_t BytesPer8x8(Format format) {
  return 8 * BitsPerPixel(format);
}

// A tile's size in pixels: 8x8, or a glyph of several 8x8 tiles stored one
// after another, left to right, then top to bottom (8x16: top, bottom;
// 16x16: top-left, top-right, bottom-left, bottom-right).
struct TileSize {
  int64_t width = 8;
  int64_t height = 8;
  bool operator==(const TileSize&) const = default;
};
// WxH with W and H each 8 or 16: 8x8, 8x16, 16x8, 16x16.
std::optional<TileSize> ParseTileSize(std::string_view text);

inline int64_t TileBytes(Format format, TileSize size) {
  return BytesPer8x8(format) * (size.width / 8) * (size.height / 8);
}

// The pixel values of one tile, row by row (width x height of them), from
// its bytes; bytes missing at the end (a file that ends in the tile) count
// as 0.
std::vector<uint8_t> DecodeTile(Format format, TileSize size, std::span<const uint8_t> bytes);

// Tiles laid out in a sheet, `columns` a row, as a tile viewer shows them.
struct Sheet {
  int64_t width = 0;  // pixels
  int64_t height = 0;
  std::vector<uint8_t> pixels;  // row by row; 0 where no tile is

  uint8_t At(int64_t x, int64_t y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// The sheet of the tiles that `bytes` holds, one after another from its
// first byte; a last tile that `bytes` ends in is drawn with what it has.
Sheet DecodeSheet(Format format, TileSize size, std::span<const uint8_t> bytes, int64_t columns);

}  // namespace tavro::tiles
