/*
 * Runs the real program's "tiles" command on small files made in the test's folder and checks the
 * picture it makes. TilesOfValues builds tile data whose pixel values are known, Tiles runs the
 * command, and ReadPng turns the PNG bytes, from a file or from standard output, into a Picture
 * whose pixels are compared with colours worked out by hand. Refused options are checked by exit
 * code, by the text on standard error, and by the files being left as they were.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

using testing::Outcome;

// A PNG read back with libpng as 8-bit RGB.
struct Picture {
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> rgb;

  // The red, green and blue of (x, y) as 0xRRGGBB.
  uint32_t At(int64_t x, int64_t y) const {
    // Rows lie one after another without padding, three bytes a pixel: in a picture 48 wide, (2,
    // 1) starts at byte (48 + 2) * 3 = 150. The point must be inside the picture, as nothing here
    // checks it.
    const uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

// Gives nothing when libpng rejects the header or the pixel data, so a caller must test the result
// before using it.
std::optional<Picture> ReadPng(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return std::nullopt;
  }
  // The format is set before PNG_IMAGE_SIZE, which works out the buffer's size from it.
  image.format = PNG_FORMAT_RGB;
  Picture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 makes libpng pack the rows tightly, as At expects.
  if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) {
    return std::nullopt;
  }
  return picture;
}

class TilesCommandTest : public testing::TempFolderTest {
 protected:
  static Outcome Tiles(std::vector<std::string> args) {
    args.insert(args.begin(), "tiles");
    return testing::RunTavro(args);
  }
  // 2bpp-gb tiles each of one value, in `values` order.
  static std::string TilesOfValues(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
      // Each row is two bytes, the low bit of its eight pixels and then the high bit: value 2
      // gives 00 FF. A tile is thus 16 bytes.
      for (int row = 0; row < 8; ++row) {
        out += static_cast<char>((v & 1) != 0 ? 0xFF : 0);
        out += static_cast<char>((v & 2) != 0 ? 0xFF : 0);
      }
    }
    return out;
  }
};

TEST_F(TilesCommandTest, ThePictureHoldsEveryTileScaledInItsGrey) {
  // Three tiles of values 1, 2, 3 and the first half of a fourth, of value 3
  // in its top four rows: three a row, each pixel 2 x 2.
  WriteFile("font.bin", TilesOfValues({1, 2, 3}) + std::string(8, '\xFF'));
  // No scale is given, so the sizes below also pin the default of 2: 3 * 8 * 2 = 48 across, and
  // two rows of tiles, 2 * 8 * 2 = 32 down.
  const Outcome run = Tiles({"--columns", "3", "-o", "font.png", "font.bin"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  const std::optional<Picture> picture = ReadPng(ReadFile("font.png"));
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 48);
  ASSERT_EQ(picture->height, 32);
  constexpr uint32_t kGrey[] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
  for (int64_t y = 0; y < 32; ++y) {
    for (int64_t x = 0; x < 48; ++x) {
      const int64_t tile = (y / 16) * 3 + x / 16;
      const int64_t row = (y % 16) / 2;
      // Tile 3 has bytes for rows 0 to 3 only; its other rows and the empty places 4 and 5 show
      // value 0. At (20, 18) the tile is 1 * 3 + 1 = 4, so white is expected.
      const int value = tile < 3 ? static_cast<int>(tile) + 1 : tile == 3 && row < 4 ? 3 : 0;
      ASSERT_EQ(picture->At(x, y), kGrey[value]) << x << "," << y;
    }
  }
}

TEST_F(TilesCommandTest, FromCountPaletteAndStandardOutput) {
  WriteFile("font.bin", TilesOfValues({0, 1, 2, 3}));
  // A leading #, an empty line and a CR LF ending must all be accepted, and a fifth colour does no
  // harm to a format of four values.
  WriteFile("colours.txt", "#102030\n\n405060\r\n708090\nA0B0C0\nFFFFFF\n");
  // Offset 0x10 skips one 16-byte tile, so the two tiles drawn have values 1 and 2.
  const Outcome run = Tiles({"--from", "0x10", "--count", "2", "--scale=1", "--palette",
                             "colours.txt", "-o", "-", "font.bin"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::optional<Picture> picture = ReadPng(run.out);
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 16);
  ASSERT_EQ(picture->height, 8);
  EXPECT_EQ(picture->At(0, 0), 0x405060u);
  EXPECT_EQ(picture->At(15, 7), 0x708090u);
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(TilesCommandTest, BadOptionsExitWith2AndWriteNothing) {
  // Two tiles are 32 bytes, which makes --from 32 the first offset refused.
  WriteFile("font.bin", TilesOfValues({1, 2}));
  WriteFile("short.txt", "000000\nFFFFFF\n808080\n");
  WriteFile("bad.txt", "000000\nwhite\n");
  struct Case {
    std::vector<std::string> args;
    std::string told;
  };
  const Case cases[] = {
      {{"--format", "3bpp", "-o", "out.png", "font.bin"},
       "--format takes 1bpp, 2bpp-gb, 2bpp-nes, 4bpp-snes, 4bpp-gba or 8bpp, not '3bpp'"},
      {{"--tile", "4x4", "-o", "out.png", "font.bin"}, "--tile takes 8x8, 8x16, 16x8 or 16x16"},
      {{"--scale", "17", "-o", "out.png", "font.bin"}, "--scale takes a number"},
      {{"--scale", "0", "-o", "out.png", "font.bin"}, "--scale takes a number from 1 to 16"},
      {{"--columns", "0", "-o", "out.png", "font.bin"}, "--columns takes a number from 1"},
      {{"--count", "x", "-o", "out.png", "font.bin"}, "--count takes a number"},
      {{"--from", "32", "-o", "out.png", "font.bin"}, "is not before the end of font.bin"},
      {{"--palette", "short.txt", "-o", "out.png", "font.bin"},
       "short.txt: 3 colours where the format has 4 values"},
      {{"--palette", "bad.txt", "-o", "out.png", "font.bin"}, "line 2 is no RRGGBB colour"},
      {{"--palette", "none.txt", "-o", "out.png", "font.bin"}, "none.txt"},
      {{"font.bin"}, "the picture needs a name"},
      {{"-o", "out.png"}, "a FILE is needed"},
      {{"-o", "out.png", "missing.bin"}, "missing.bin"},
      {{"-o", "font.bin", "font.bin"}, "font.bin (-o) is the same file as font.bin (FILE)"},
      {{"--palette", "short.txt", "-o", "short.txt", "font.bin"}, "is the same file as short.txt"},
      {{"--tile", "16x16", "--scale", "16", "--count", "65536", "-o", "out.png", "big.bin"},
       "more than"},
  };
  // Enough for a picture too large to make.
  WriteFile("big.bin", std::string(1 << 20, '\0'));
  // The last case needs big.bin: 1 MiB holds 16384 glyphs of 64 bytes, and at scale 16 each covers
  // 256 x 256 pixels, 2^30 in all.
  for (const Case& c : cases) {
    const Outcome run = Tiles(c.args);
    EXPECT_EQ(run.code, 2) << c.told;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists("out.png")) << c.told;
  }
  // Two cases name an input as the output too; both inputs must keep their bytes.
  EXPECT_EQ(ReadFile("font.bin"), TilesOfValues({1, 2}));
  EXPECT_EQ(ReadFile("short.txt"), "000000\nFFFFFF\n808080\n");
}

TEST_F(TilesCommandTest, TallGlyphsAndEveryFormatMakeAPicture) {
  // An 8x16 glyph takes two tiles in sequence, top then bottom, so these four make two glyphs: 1
  // over 2, and 3 over 0.
  WriteFile("font.bin", TilesOfValues({1, 2, 3, 0}));
  const Outcome tall = Tiles({"--tile", "8x16", "--scale", "1", "-o", "tall.png", "font.bin"});
  ASSERT_EQ(tall.code, 0) << tall.err;
  const std::optional<Picture> picture = ReadPng(ReadFile("tall.png"));
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->width, 16);
  ASSERT_EQ(picture->height, 16);
  EXPECT_EQ(picture->At(0, 0), 0xAAAAAAu);  // the first glyph's top
  EXPECT_EQ(picture->At(0, 8), 0x555555u);  // and its bottom
  EXPECT_EQ(picture->At(8, 0), 0x000000u);
  EXPECT_EQ(picture->At(8, 15), 0xFFFFFFu);
  // The 64 bytes are a whole number of tiles in each of these formats, down to a single one in
  // 8bpp.
  for (const char* format : {"1bpp", "2bpp-nes", "4bpp-snes", "4bpp-gba", "8bpp"}) {
    const Outcome run = Tiles({"-f", format, "-o", "out.png", "font.bin"});
    EXPECT_EQ(run.code, 0) << format << ": " << run.err;
    EXPECT_TRUE(ReadPng(ReadFile("out.png"))) << format;
  }
}

}  // namespace
}  // namespace tavro::app
