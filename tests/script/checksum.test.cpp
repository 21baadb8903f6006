#include "script/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "files/file_bytes.h"
#include "script/insert.h"

namespace tavro::script {
namespace {

// The SNES sum as the console's mirrors make it: a remainder past the
// largest power of two repeated up to its size.
uint16_t SnesSum(const std::vector<uint8_t>& image, size_t copier) {
  const size_t rom = image.size() - copier;
  size_t whole = 1;
  while (whole * 2 <= rom) {
    whole *= 2;
  }
  uint64_t sum = 0;
  for (size_t k = 0; k < whole; ++k) {
    sum += image[copier + k];
  }
  const size_t rest = rom - whole;
  for (size_t k = 0; rest > 0 && k < whole; ++k) {
    sum += image[copier + whole + k % rest];
  }
  return static_cast<uint16_t>(sum);
}

void SetSnesChecksum(std::vector<uint8_t>& image, size_t header, size_t copier) {
  image[header + 0x1C] = 0xFF;
  image[header + 0x1D] = 0xFF;
  image[header + 0x1E] = 0;
  image[header + 0x1F] = 0;
  const uint16_t sum = SnesSum(image, copier);
  image[header + 0x1C] = static_cast<uint8_t>(~sum);
  image[header + 0x1D] = static_cast<uint8_t>(~sum >> 8);
  image[header + 0x1E] = static_cast<uint8_t>(sum);
  image[header + 0x1F] = static_cast<uint8_t>(sum >> 8);
}

bool SnesRight(const std::vector<uint8_t>& image, size_t header, size_t copier) {
  const uint16_t complement = image[header + 0x1C] | (image[header + 0x1D] << 8);
  const uint16_t checksum = image[header + 0x1E] | (image[header + 0x1F] << 8);
  return (complement ^ checksum) == 0xFFFF && checksum == SnesSum(image, copier);
}

constexpr uint8_t kLogo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E};

uint8_t GbHeaderSum(const std::vector<uint8_t>& image) {
  uint8_t x = 0;
  for (size_t k = 0x134; k <= 0x14C; ++k) {
    x = static_cast<uint8_t>(x - image[k] - 1);
  }
  return x;
}

uint16_t GbGlobalSum(const std::vector<uint8_t>& image) {
  uint32_t sum = 0;
  for (size_t k = 0; k < image.size(); ++k) {
    sum += k == 0x14E || k == 0x14F ? 0 : image[k];
  }
  return static_cast<uint16_t>(sum);
}

void SetGbChecksums(std::vector<uint8_t>& image) {
  image[0x14D] = GbHeaderSum(image);
  const uint16_t global = GbGlobalSum(image);
  image[0x14E] = static_cast<uint8_t>(global >> 8);
  image[0x14F] = static_cast<uint8_t>(global);
}

bool GbHeaderRight(const std::vector<uint8_t>& image) {
  return image[0x14D] == GbHeaderSum(image);
}
bool GbGlobalRight(const std::vector<uint8_t>& image) {
  return ((image[0x14E] << 8) | image[0x14F]) == GbGlobalSum(image);
}

std::vector<uint8_t> Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> image(size);
  for (uint8_t& b : image) {
    b = static_cast<uint8_t>(random());
  }
  return image;
}

// The changes made through MendChecksums; its names.
std::vector<std::string> Mend(std::vector<uint8_t>& image, std::vector<files::Change> changes) {
  ChecksumBytes storage{};
  std::vector<std::string> names;
  const std::vector<uint8_t> before = image;
  {
    const files::FileBytes bytes(before);
    names = MendChecksums(bytes, changes, storage);
  }
  ApplyChanges(changes, image);
  return names;
}

TEST(Checksum, SnesRightBeforeIsRightAfter) {
  struct Case {
    const char* name;
    size_t size;
    size_t copier;
    size_t header;  // in the ROM
  };
  const Case cases[] = {
      {"SNES LoROM", 0x10000, 0, 0x7FC0},
      {"SNES HiROM", 0x10000, 0, 0xFFC0},
      {"SNES LoROM", 0x10000 + 512, 512, 0x7FC0},  // a copier's header before it
      {"SNES LoROM", 0x18000, 0, 0x7FC0},          // 96 KiB: the last 32 mirrored
  };
  const uint8_t text[] = {'H', 'E', 'L', 'L', 'O'};
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + " of " + std::to_string(c.size);
    for (const bool right : {true, false}) {
      std::vector<uint8_t> image = Random(c.size, static_cast<uint32_t>(c.size + c.header));
      SetSnesChecksum(image, c.copier + c.header, c.copier);
      if (!right) {
        image[0x2000] ^= 1;  // the checksum is now wrong
      }
      const std::vector<uint8_t> fields(
          image.begin() + static_cast<ptrdiff_t>(c.copier + c.header + 0x1C),
          image.begin() + static_cast<ptrdiff_t>(c.copier + c.header + 0x20));
      const std::vector<std::string> names =
          Mend(image, {{.offset = 0x1000, .bytes = text},
                       {.offset = 0x11000 > c.size ? 0x3000 : 0x11000, .bytes = text}});
      EXPECT_EQ(std::string(image.begin() + 0x1000, image.begin() + 0x1005), "HELLO") << what;
      if (right) {
        EXPECT_EQ(names, std::vector<std::string>{c.name}) << what;
        EXPECT_TRUE(SnesRight(image, c.copier + c.header, c.copier)) << what;
      } else {
        EXPECT_TRUE(names.empty()) << what;
        EXPECT_EQ(std::vector<uint8_t>(
                      image.begin() + static_cast<ptrdiff_t>(c.copier + c.header + 0x1C),
                      image.begin() + static_cast<ptrdiff_t>(c.copier + c.header + 0x20)),
                  fields)
            << what << ": a wrong checksum is left as it was";
      }
    }
  }
}

// Both Game Boy checksums, the header's over a title the changes touch,
// each mended only when it was right.
TEST(Checksum, GameBoyRightBeforeIsRightAfter) {
  const uint8_t title[] = {'T', 'I', 'T', 'L', 'E'};
  const uint8_t text[] = {'H', 'E', 'L', 'L', 'O'};
  for (int wrong = 0; wrong < 3; ++wrong) {  // none, the header's, the global
    std::vector<uint8_t> image = Random(0x8000, 7);
    std::copy(std::begin(kLogo), std::end(kLogo), image.begin() + 0x104);
    SetGbChecksums(image);
    if (wrong == 1) {
      image[0x14D] ^= 0x55;
      image[0x14E] = static_cast<uint8_t>(GbGlobalSum(image) >> 8);
      image[0x14F] = static_cast<uint8_t>(GbGlobalSum(image));
    } else if (wrong == 2) {
      image[0x14F] ^= 0x55;
    }
    const std::vector<std::string> names =
        Mend(image, {{.offset = 0x134, .bytes = title}, {.offset = 0x4000, .bytes = text}});
    EXPECT_EQ(std::string(image.begin() + 0x134, image.begin() + 0x139), "TITLE");
    EXPECT_EQ(GbHeaderRight(image), wrong != 1) << wrong;
    EXPECT_EQ(GbGlobalRight(image), wrong != 2) << wrong;
    EXPECT_EQ(names.size(), wrong == 0 ? 2u : 1u) << wrong;
  }
}

// A file that is no ROM, or whose header the changes write over, is
// written as the changes say.
TEST(Checksum, OtherFilesAreLeftAsTheChangesMakeThem) {
  std::vector<uint8_t> image = Random(0x10000, 3);
  const uint8_t text[] = {'H', 'E', 'L', 'L', 'O'};
  const std::vector<uint8_t> before = image;
  EXPECT_TRUE(Mend(image, {{.offset = 0x1000, .bytes = text}}).empty());
  std::vector<uint8_t> expected = before;
  std::copy(std::begin(text), std::end(text), expected.begin() + 0x1000);
  EXPECT_EQ(image, expected);
}

}  // namespace
}  // namespace tavro::script
