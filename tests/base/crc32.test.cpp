#include "base/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace tavro::base {
namespace {

// The sum by its definition, a bit at a time.
uint32_t BitByBit(std::span<const uint8_t> bytes, uint32_t crc = 0) {
  crc = ~crc;
  for (const uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
    }
  }
  return ~crc;
}

TEST(Crc32Test, TheCheckValue) {
  EXPECT_EQ(Crc32(testing::BytesOf("123456789")), 0xCBF43926U);
  EXPECT_EQ(Crc32({}), 0U);
}

// Every length around the folded path's steps (16 and 64 bytes), from every
// alignment, summed whole and in two pieces, as the definition sums them.
TEST(Crc32Test, TheFoldedSumIsTheDefinitions) {
  std::mt19937 random(32);
  std::vector<uint8_t> data(5000);
  for (auto& b : data) {
    b = static_cast<uint8_t>(random());
  }
  for (size_t length = 0; length < 1200; length += length < 300 ? 1 : 37) {
    const size_t start = random() % 16;
    const std::span<const uint8_t> bytes(data.data() + start, length);
    const uint32_t expected = BitByBit(bytes);
    ASSERT_EQ(Crc32(bytes), expected) << length;
    ASSERT_EQ(Crc32Tables(bytes), expected) << length;
    const size_t cut = length == 0 ? 0 : random() % length;
    ASSERT_EQ(Crc32(bytes.subspan(cut), Crc32(bytes.first(cut))), expected) << length;
  }
  EXPECT_EQ(Crc32(data), BitByBit(data));
}

}  // namespace
}  // namespace tavro::base
