#include "tiles/tiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tavro::tiles {
namespace {

// The formats as their public descriptions put them: a planar format says
// where row y of bit plane p lies, the leftmost pixel in the byte's high
// bit; a packed one where pixel (x, y) lies.
int OraclePixel(Format format, const std::vector<uint8_t>& b, int x, int y) {
  auto planar = [&](int planes, auto row_of_plane) {
    int value = 0;
    for (int p = 0; p < planes; ++p) {
      value |= ((b[row_of_plane(p)] >> (7 - x)) & 1) << p;
    }
    return value;
  };
  switch (format) {
    case Format::k1bpp:
      return planar(1, [&](int) { return y; });
    case Format::k2bppGb:
      return planar(2, [&](int p) { return 2 * y + p; });
    case Format::k2bppNes:
      return planar(2, [&](int p) { return 8 * p + y; });
    case Format::k4bppSnes:
      return planar(4, [&](int p) { return 16 * (p / 2) + 2 * y + p % 2; });
    case Format::k4bppGba: {
      const uint8_t pair = b[4 * y + x / 2];
      return x % 2 == 0 ? pair & 15 : pair >> 4;
    }
    case Format::k8bpp:
      return b[8 * y + x];
  }
  return -1;
}

// A tile of 8x8 pieces: piece i is at column i % (w / 8), row i / (w / 8).
std::vector<uint8_t> OracleTile(Format format, TileSize size, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(size.width * size.height));
  const int64_t piece_bytes = BytesPer8x8(format);
  const int64_t across = size.width / 8;
  for (int64_t i = 0; i < across * (size.height / 8); ++i) {
    std::vector<uint8_t> piece(bytes.begin() + i * piece_bytes,
                               bytes.begin() + (i + 1) * piece_bytes);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int64_t px = (i % across) * 8 + x;
        const int64_t py = (i / across) * 8 + y;
        out[static_cast<size_t>(py * size.width + px)] =
            static_cast<uint8_t>(OraclePixel(format, piece, x, y));
      }
    }
  }
  return out;
}

// Row y of a decoded 8-wide tile, one hex digit a pixel.
std::string RowText(const std::vector<uint8_t>& pixels, int64_t width, int64_t y) {
  std::string out;
  for (int64_t x = 0; x < width; ++x) {
    out += "0123456789ABCDEF"[pixels[static_cast<size_t>(y * width + x)] & 15];
  }
  return out;
}

struct HandMade {
  Format format;
  std::vector<std::pair<size_t, uint8_t>> bytes;  // the bytes not 0
  std::string row0;
  std::string row1;
};

TEST(Tiles, HandMadeTilesGiveTheirPixels) {
  const HandMade cases[] = {
      {Format::k1bpp, {{0, 0x80}, {1, 0x41}}, "10000000", "01000001"},
      // Plane 0 then plane 1 of each row.
      {Format::k2bppGb, {{0, 0xF0}, {1, 0xCC}, {3, 0x01}}, "33112200", "00000002"},
      // The same bits as planes of eight bytes each.
      {Format::k2bppNes, {{0, 0xF0}, {8, 0xCC}, {9, 0x01}}, "33112200", "00000002"},
      {Format::k4bppSnes, {{0, 0xFF}, {16, 0x0F}, {17, 0xF0}, {3, 0x80}}, "99995555", "20000000"},
      {Format::k4bppGba,
       {{0, 0x21}, {1, 0x43}, {2, 0x65}, {3, 0x87}, {4, 0xF0}},
       "12345678",
       "0F000000"},
      {Format::k8bpp, {{0, 1}, {7, 15}, {8, 10}}, "1000000F", "A0000000"},
  };
  for (const HandMade& c : cases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(BytesPer8x8(c.format)));
    for (const auto& [at, value] : c.bytes) {
      bytes[at] = value;
    }
    const std::vector<uint8_t> pixels = DecodeTile(c.format, {8, 8}, bytes);
    const std::string name(InfoOf(c.format).name);
    EXPECT_EQ(RowText(pixels, 8, 0), c.row0) << name;
    EXPECT_EQ(RowText(pixels, 8, 1), c.row1) << name;
    for (int64_t y = 2; y < 8; ++y) {
      EXPECT_EQ(RowText(pixels, 8, y), "00000000") << name << " row " << y;
    }
  }
}

TEST(Tiles, EightBitPixelsKeepTheirWholeByte) {
  std::vector<uint8_t> bytes(64);
  bytes[63] = 0xC3;
  EXPECT_EQ(DecodeTile(Format::k8bpp, {8, 8}, bytes)[63], 0xC3);
}

TEST(Tiles, EveryFormatAndSizeAgreesWithTheOracleOnRandomBytes) {
  std::mt19937 random(44);
  for (const FormatInfo& info : kFormats) {
    for (const TileSize size :
         {TileSize{8, 8}, TileSize{8, 16}, TileSize{16, 8}, TileSize{16, 16}}) {
      std::vector<uint8_t> bytes(static_cast<size_t>(TileBytes(info.format, size)));
      for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
      }
      EXPECT_EQ(DecodeTile(info.format, size, bytes), OracleTile(info.format, size, bytes))
          << info.name << " " << size.width << "x" << size.height;
    }
  }
}

// 2bpp pieces each of one value: piece k all k.
std::vector<uint8_t> PiecesOfValues(int count) {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < count; ++k) {
    for (int row = 0; row < 8; ++row) {
      bytes.push_back((k & 1) != 0 ? 0xFF : 0);
      bytes.push_back((k & 2) != 0 ? 0xFF : 0);
    }
  }
  return bytes;
}

TEST(Tiles, LargeTilesTakeTheirPiecesInConsoleOrder) {
  const std::vector<uint8_t> tall = DecodeTile(Format::k2bppGb, {8, 16}, PiecesOfValues(2));
  EXPECT_EQ(RowText(tall, 8, 7), "00000000");
  EXPECT_EQ(RowText(tall, 8, 8), "11111111");
  const std::vector<uint8_t> big = DecodeTile(Format::k2bppGb, {16, 16}, PiecesOfValues(4));
  EXPECT_EQ(RowText(big, 16, 0), "0000000011111111");
  EXPECT_EQ(RowText(big, 16, 15), "2222222233333333");
}

TEST(Tiles, SheetLaysTilesOutByColumnsAndDrawsALastPartialTile) {
  // Three 1bpp tiles and two bytes of a fourth, two a row.
  std::vector<uint8_t> bytes(26, 0);
  bytes[0] = 0x80;   // tile 0, top-left pixel
  bytes[16] = 0x01;  // tile 2, top-right pixel
  bytes[24] = 0xFF;  // tile 3's first row; its other rows are missing
  bytes[25] = 0x81;
  const Sheet sheet = DecodeSheet(Format::k1bpp, {8, 8}, bytes, 2);
  ASSERT_EQ(sheet.width, 16);
  ASSERT_EQ(sheet.height, 16);
  EXPECT_EQ(sheet.At(0, 0), 1);
  EXPECT_EQ(sheet.At(7, 8), 1);
  for (int64_t x = 8; x < 16; ++x) {
    EXPECT_EQ(sheet.At(x, 8), 1);
    EXPECT_EQ(sheet.At(x, 9), x == 8 || x == 15 ? 1 : 0);
    EXPECT_EQ(sheet.At(x, 10), 0);
  }
  // Fewer tiles than columns: as wide as the tiles.
  EXPECT_EQ(DecodeSheet(Format::k1bpp, {8, 8}, std::vector<uint8_t>(8), 16).width, 8);
}

TEST(Tiles, NamesAndSizesAreParsed) {
  for (const FormatInfo& info : kFormats) {
    EXPECT_EQ(ParseFormat(info.name), info.format);
  }
  EXPECT_EQ(ParseFormat("2BPP-GB"), std::nullopt);
  EXPECT_EQ(ParseFormat("3bpp"), std::nullopt);
  EXPECT_EQ(NextFormat(Format::k8bpp), Format::k1bpp);
  EXPECT_EQ(ParseTileSize("8x16"), (TileSize{8, 16}));
  EXPECT_EQ(ParseTileSize("16x16"), (TileSize{16, 16}));
  for (const char* bad : {"8", "8x", "4x4", "32x32", "8x16 ", "x8"}) {
    EXPECT_EQ(ParseTileSize(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tavro::tiles
