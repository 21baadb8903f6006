#include "tiles/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <random>

namespace tavro::tiles {
namespace {

// Random sheets of every palette size the picture's bit depths meet (1, 2,
// 4 and 8 bits, a palette shorter than its depth's), widths that leave a
// row's last byte part full, and scales: libpng, reading the picture back as
// RGB, sees each pixel in its value's colour, black past the palette.
TEST(Picture, ReadBackEveryPixelIsItsValuesColour) {
  std::mt19937 random(7);
  for (const int colours : {1, 2, 3, 4, 16, 200, 256}) {
    for (const int64_t width : {1, 7, 9, 33}) {
      for (const int64_t scale : {1, 3}) {
        Sheet sheet{.width = width, .height = 5, .pixels = std::vector<uint8_t>(width * 5)};
        for (uint8_t& pixel : sheet.pixels) {
          pixel = static_cast<uint8_t>(random() % 256);
        }
        std::vector<Rgb> palette(static_cast<size_t>(colours));
        for (Rgb& colour : palette) {
          colour = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                    static_cast<uint8_t>(random())};
        }
        const std::vector<uint8_t> png = EncodePng(sheet, palette, scale);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0)
            << colours << " colours, width " << width << ": " << image.message;
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0)
            << image.message;
        ASSERT_EQ(image.width, width * scale);
        ASSERT_EQ(image.height, 5 * scale);
        const int depth_values = colours <= 2 ? 2 : colours <= 4 ? 4 : colours <= 16 ? 16 : 256;
        for (int64_t y = 0; y < 5 * scale; ++y) {
          for (int64_t x = 0; x < width * scale; ++x) {
            // Values past the depth's last are drawn as its last.
            const int value = std::min<int>(sheet.At(x / scale, y / scale), depth_values - 1);
            const Rgb want = value < colours ? palette[static_cast<size_t>(value)] : Rgb{};
            const uint8_t* got = &rgb[static_cast<size_t>((y * width * scale + x) * 3)];
            ASSERT_EQ((Rgb{got[0], got[1], got[2]}), want)
                << colours << " colours, width " << width << ", scale " << scale << " at " << x
                << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavro::tiles
