#include "script/pointers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "script/pointer_maps.h"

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
  EXPECT_EQ(ParsePointerTable("0x100,16,2,le,0", &error),
            (PointerTable{.offset = 0x100, .count = 16, .size = 2, .big_endian = false}));
  EXPECT_EQ(
      ParsePointerTable("$10,3,4,be,-$8000", &error),
      (PointerTable{
          .offset = 0x10, .count = 3, .size = 4, .big_endian = true, .map = {.base = -0x8000}}));
  EXPECT_EQ(ParsePointerTable("0x8000,4,2,le,lorom:0x81,header=0", &error),
            (PointerTable{.offset = 0x8000,
                          .count = 4,
                          .map = {.kind = PointerMap::Kind::kLoRom, .bank = 0x81},
                          .header = 0}));
  for (const char* bad :
       {"0x100,16,2,le", "0x100,16,1,le,0", "0x100,16,2,LE,0", "x,1,2,le,0", "0,1,2,le,-",
        "0,-1,2,le,0", "0,1,2,le,0,0", "0,1,4,le,lorom", "0,1,2,le,hirom:0x100", "0,1,2,le,table:1",
        "0,1,2,le,snes", "0,1,4,le,gb", "0,1,3,le,0,stride=2", "0,1,2,le,0,stride=2,split",
        "0,1,2,le,0,split,split", "0,1,2,le,self:1"}) {
    EXPECT_FALSE(ParsePointerTable(bad, &error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  for (const char* text :
       {"0x20,5,3,be,-0x7", "0x0,1,2,le,table", "0x10,2,3,le,hirom", "0x4000,2,2,be,gb:0x3",
        "0x200,2,2,le,lorom,header=0x0", "0x10,4,3,le,gb,stride=5", "0x10,4,2,be,self,split",
        "0x0,9,2,le,0x0,length=1,stride=16"}) {
    const std::optional<PointerTable> table = ParsePointerTable(text, &error);
    ASSERT_TRUE(table.has_value()) << text << ": " << error;
    EXPECT_EQ(PointerTableText(*table), text);
  }
}

// Each mapping: a value to the file offset it names and back, with banks,
// the copier header, and the values no offset of the file answers.
TEST(Pointers, MappingsBothWays) {
  using Kind = PointerMap::Kind;
  constexpr int64_t kMiB = 1 << 20;
  struct Case {
    const char* name;
    PointerTable table;
    int64_t file_size;
    int64_t value;
    int64_t target;  // -1: refused
    int64_t index = 0;
  };
  const PointerTable lorom3{.offset = 0x10000, .size = 3, .map = {.kind = Kind::kLoRom}};
  const PointerTable lorom2{.offset = 0x10000, .size = 2, .map = {.kind = Kind::kLoRom}};
  const PointerTable lorom2_bank{
      .offset = 0x10000, .size = 2, .map = {.kind = Kind::kLoRom, .bank = 0x05}};
  const PointerTable hirom3{.offset = 0x10, .size = 3, .map = {.kind = Kind::kHiRom}};
  const PointerTable hirom2{.offset = 0x23456, .size = 2, .map = {.kind = Kind::kHiRom}};
  const PointerTable gb{.offset = 0x8123, .size = 2, .map = {.kind = Kind::kGameBoy}};
  const PointerTable gb_bank{
      .offset = 0x100, .size = 2, .map = {.kind = Kind::kGameBoy, .bank = 7}};
  const PointerTable table{.offset = 0x500, .size = 2, .map = {.kind = Kind::kTable}};
  const PointerTable linear{.offset = 0, .size = 2, .map = {.base = -0x8000}};
  const PointerTable self{.offset = 0x1000, .size = 2, .map = {.kind = Kind::kSelf}, .stride = 6};
  const PointerTable gb_far{.offset = 0x100, .size = 3, .map = {.kind = Kind::kGameBoy}};
  const Case cases[] = {
      {"self forwards", self, kMiB, 0x0100, 0x1000 + 3 * 6 + 0x100, 3},
      {"self backwards", self, kMiB, 0xFFF0, 0x1000 + 6 - 0x10, 1},
      {"self before the file", self, kMiB, 0x8000, -1},
      {"gb far switched bank", gb_far, kMiB, 0x094567, 9 * 0x4000 + 0x567},
      {"gb far bank 0", gb_far, kMiB, 0x000150, 0x150},
      {"gb far not the ROM", gb_far, kMiB, 0x09A000, -1},
      {"lorom 3-byte", lorom3, kMiB, 0x02C123, 0x2 * 0x8000 + 0x4123},
      {"lorom FastROM mirror", lorom3, kMiB, 0x82C123, 0x2 * 0x8000 + 0x4123},
      {"lorom with a copier header", lorom3, kMiB + 512, 0x02C123, 512 + 0x14123},
      {"lorom lower half", lorom3, kMiB, 0x021234, -1},
      {"lorom past the file", lorom3, kMiB, 0x7FFFFF, -1},
      {"lorom 2-byte in the table's bank", lorom2, kMiB, 0x9000, 0x2 * 0x8000 + 0x1000},
      {"lorom 2-byte in a bank given", lorom2_bank, kMiB, 0x8010, 0x5 * 0x8000 + 0x10},
      {"hirom 3-byte", hirom3, 4 * kMiB, 0xC34567, 0x034567},
      {"hirom 2-byte", hirom2, 4 * kMiB, 0x1234, 0x021234},
      {"gb switched bank", gb, kMiB, 0x4567, 2 * 0x4000 + 0x567},
      {"gb bank 0", gb, kMiB, 0x0150, 0x150},
      {"gb bank given", gb_bank, kMiB, 0x7FFF, 7 * 0x4000 + 0x3FFF},
      {"gb not the ROM", gb, kMiB, 0xC000, -1},
      {"table", table, kMiB, 0x20, 0x520},
      {"linear", linear, kMiB, 0x8100, 0x100},
      {"linear below the file", linear, kMiB, 0x10, -1},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<int64_t> target = TargetOf(c.table, c.index, c.value, c.file_size, &why);
    if (c.target < 0) {
      EXPECT_FALSE(target.has_value()) << c.name;
      EXPECT_FALSE(why.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(target, c.target) << c.name << ": " << why;
    EXPECT_EQ(ValueFor(c.table, c.index, c.target, c.value, c.file_size, &why), c.value) << c.name;
  }
}

// Every map form: its name and each size it comes in read back to the
// same text, another size is refused with the form's reason, and random
// offsets its pointers can reach come back through the value they take.
TEST(Pointers, EveryMapFormBothWays) {
  constexpr int64_t kFile = 4 << 20;
  std::mt19937_64 random(43);
  for (const MapForm& form : kMapForms) {
    const std::string map = form.name.empty() ? "-0x10" : std::string(form.name);
    for (int size = 2; size <= 4; ++size) {
      const std::string text = "0x4010,3," + std::to_string(size) + ",le," + map;
      std::string error;
      const std::optional<PointerTable> table = ParsePointerTable(text, &error);
      if ((form.sizes >> size & 1) == 0) {
        EXPECT_FALSE(table) << text;
        EXPECT_EQ(error, form.sizes_error) << text;
        continue;
      }
      ASSERT_TRUE(table) << text << ": " << error;
      EXPECT_EQ(PointerTableText(*table), text);
      int reached = 0;
      for (int round = 0; round < 2000; ++round) {
        const auto target = static_cast<int64_t>(random() % kFile);
        const int64_t index = static_cast<int64_t>(random() % 3);
        const std::optional<int64_t> value = ValueFor(*table, index, target, 0, kFile, nullptr);
        if (value) {
          ++reached;
          EXPECT_EQ(TargetOf(*table, index, *value, kFile, nullptr), target) << text;
        }
      }
      EXPECT_GT(reached, 0) << text << ": no offset reached";
    }
  }
}

TEST(Pointers, PlacesAMappingCannotReach) {
  using Kind = PointerMap::Kind;
  const PointerTable lorom2{.offset = 0x10000, .size = 2, .map = {.kind = Kind::kLoRom}};
  const PointerTable gb{.offset = 0x8123, .size = 2, .map = {.kind = Kind::kGameBoy}};
  const PointerTable small{.offset = 0, .size = 2, .map = {.base = 0}};
  struct Case {
    PointerTable table;
    int64_t target;
    const char* told;
  };
  const Case cases[] = {
      {lorom2, 0x3 * 0x8000, "a 2-byte pointer reaches bank 0x2 only"},
      {gb, 3 * 0x4000, "reach bank 0 and bank 0x2 only"},
      {small, 0x10000, "a 2-byte pointer cannot point at 0x10000"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ValueFor(c.table, 0, c.target, 0, 1 << 20, &why).has_value()) << c.told;
    EXPECT_NE(why.find(c.told), std::string::npos) << why;
  }
}

// Where each layout keeps a pointer's bytes, the value's lowest first.
TEST(Pointers, LayoutsPlaceTheBytes) {
  using Kind = PointerMap::Kind;
  const struct {
    const char* name;
    PointerTable table;
    int64_t index;
    std::vector<int64_t> bytes;
  } cases[] = {
      {"le", {.offset = 0x10, .count = 4, .size = 2}, 1, {0x12, 0x13}},
      {"be", {.offset = 0x10, .count = 4, .size = 3, .big_endian = true}, 1, {0x15, 0x14, 0x13}},
      {"stride", {.offset = 0x10, .count = 4, .size = 2, .stride = 5}, 2, {0x1A, 0x1B}},
      {"split", {.offset = 0x10, .count = 4, .size = 3, .split = true}, 1, {0x11, 0x15, 0x19}},
      {"gb far le",
       {.offset = 0x10, .count = 4, .size = 3, .map = {.kind = Kind::kGameBoy}},
       1,
       {0x14, 0x15, 0x13}},
      {"gb far be",
       {.offset = 0x10, .count = 4, .size = 3, .big_endian = true, .map = {.kind = Kind::kGameBoy}},
       0,
       {0x12, 0x11, 0x10}},
  };
  for (const auto& c : cases) {
    const std::array<int64_t, 4> at = PointerBytes(c.table, c.index);
    EXPECT_EQ(std::vector<int64_t>(at.begin(), at.begin() + c.table.size), c.bytes) << c.name;
    EXPECT_EQ(c.table.PointerOffset(c.index), *std::min_element(c.bytes.begin(), c.bytes.end()))
        << c.name;
  }
  EXPECT_EQ((PointerTable{.offset = 0x10, .count = 4, .size = 2, .stride = 5}).end(), 0x10 + 17);
  EXPECT_EQ((PointerTable{.offset = 0x10, .count = 4, .size = 3, .split = true}).end(), 0x10 + 12);
}

TEST(Pointers, TablesNumberTheirPointersOnFromOneToTheNext) {
  const PointerTables tables{.tables = {PointerTable{.offset = 0x100, .count = 3},
                                        PointerTable{.offset = 0x200, .count = 2, .size = 3}}};
  EXPECT_EQ(tables.count(), 5);
  EXPECT_EQ(tables.PointerOffset(2), 0x104);
  EXPECT_EQ(tables.PointerOffset(4), 0x203);
  EXPECT_EQ(tables.PointerOffset(5), -1);
  EXPECT_TRUE(tables.Overlaps(0x205, 0x206));
  EXPECT_FALSE(tables.Overlaps(0x106, 0x200));
}

}  // namespace
}  // namespace tavro::script
