#include "script/pointers.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::script {
namespace {

TEST(Pointers, ReadAndWriteEachSizeAndOrder) {
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78};
  const struct {
    int size;
    bool big_endian;
    int64_t value;
  } cases[] = {
      {2, false, 0x3412},  {2, true, 0x1234},      {3, false, 0x563412},
      {3, true, 0x123456}, {4, false, 0x78563412}, {4, true, 0x12345678},
  };
  for (const auto& c : cases) {
    const PointerTable table{.size = c.size, .big_endian = c.big_endian};
    EXPECT_EQ(ReadPointer(table, bytes), c.value) << c.size << c.big_endian;
    std::vector<uint8_t> written(5, 0xEE);
    WritePointer(table, c.value, written);
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + c.size, bytes.begin()));
    EXPECT_EQ(written[static_cast<size_t>(c.size)], 0xEE) << "nothing past the pointer is written";
  }
}

TEST(Pointers, ParseTable) {
  std::string error;
  EXPECT_EQ(
      ParsePointerTable("0x100,16,2,le,0", &error),
      (PointerTable{.offset = 0x100, .count = 16, .size = 2, .big_endian = false, .base = 0}));
  EXPECT_EQ(
      ParsePointerTable("$10,3,4,be,-$8000", &error),
      (PointerTable{.offset = 0x10, .count = 3, .size = 4, .big_endian = true, .base = -0x8000}));
  for (const char* bad : {"0x100,16,2,le", "0x100,16,1,le,0", "0x100,16,2,LE,0", "x,1,2,le,0",
                          "0,1,2,le,-", "0,-1,2,le,0", "0,1,2,le,0,0"}) {
    EXPECT_FALSE(ParsePointerTable(bad, &error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  const PointerTable table{.offset = 0x20, .count = 5, .size = 3, .big_endian = true, .base = -7};
  EXPECT_EQ(ParsePointerTable(PointerTableText(table), &error), table);
}

}  // namespace
}  // namespace tavro::script
