// Dump and insert through each pointer layout: the pointers' bytes are read
// where the layout keeps them, a moved string's pointer is written back in
// the same layout, a placeholder is listed and never written, and the
// bytes between strided pointers stay as they were.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "script/dump.h"
#include "script/insert.h"
#include "script/script_format.h"
#include "support/insert_script.h"
#include "table/line_reader.h"

namespace tavro::script {
namespace {

using tavro::testing::InsertScript;

using Kind = PointerMap::Kind;

// Each pointer's bytes by offset, as the layout should lay them out.
using Laid = std::map<int64_t, uint8_t>;

void Little(Laid& out, int64_t at, int64_t value, int size) {
  for (int k = 0; k < size; ++k) {
    out[at + k] = static_cast<uint8_t>(value >> (8 * k));
  }
}
void Big(Laid& out, int64_t at, int64_t value, int size) {
  for (int k = 0; k < size; ++k) {
    out[at + size - 1 - k] = static_cast<uint8_t>(value >> (8 * k));
  }
}

constexpr int64_t kTableAt = 0x6000;
constexpr int64_t kStrings = 0x9000;  // Game Boy bank 2, address 0x5000
constexpr int64_t kRoom = 0xA000;     // free space in the same bank
constexpr int kCount = 4;             // HI, a placeholder, YO, OK

struct Layout {
  const char* text;  // as --pointers gives it
  // The bytes pointer `index` takes to name `target` (a placeholder: -1).
  void (*lay)(Laid& out, int64_t index, int64_t target);
};

// A split table's pointer: its low bytes' array, then the next ones'.
void Split(Laid& out, int64_t k, int64_t value, int size) {
  for (int b = 0; b < size; ++b) {
    out[kTableAt + b * kCount + k] = static_cast<uint8_t>(value >> (8 * b));
  }
}

int64_t GameBoy(int64_t target) {
  return (target / 0x4000) << 16 | (0x4000 + target % 0x4000);
}

const Layout kLayouts[] = {
    {"0x6000,4,2,le,0x0,stride=5",
     [](Laid& out, int64_t k, int64_t target) {
       Little(out, kTableAt + 5 * k, target < 0 ? 0 : target, 2);
     }},
    {"0x6000,4,2,be,0x0,split",
     [](Laid& out, int64_t k, int64_t target) {
       const int64_t value = target < 0 ? 0xFFFF : target;
       out[kTableAt + k] = static_cast<uint8_t>(value);
       out[kTableAt + kCount + k] = static_cast<uint8_t>(value >> 8);
     }},
    {"0x6000,4,3,le,gb",
     [](Laid& out, int64_t k, int64_t target) {
       const int64_t value = target < 0 ? 0 : GameBoy(target);
       out[kTableAt + 3 * k] = static_cast<uint8_t>(value >> 16);
       Little(out, kTableAt + 3 * k + 1, value, 2);
     }},
    {"0x6000,4,3,be,gb,stride=4",
     [](Laid& out, int64_t k, int64_t target) {
       const int64_t value = target < 0 ? 0xFFFFFF : GameBoy(target);
       out[kTableAt + 4 * k] = static_cast<uint8_t>(value >> 16);
       Big(out, kTableAt + 4 * k + 1, value, 2);
     }},
    {"0x6000,4,3,le,gb,split",
     [](Laid& out, int64_t k, int64_t target) {
       Split(out, k, target < 0 ? 0 : GameBoy(target), 3);
     }},
    // An NES bank 2 switched in at 0xC000, after the 16-byte iNES header.
    {"0x6000,4,2,le,-0x3FF0,split",
     [](Laid& out, int64_t k, int64_t target) {
       Split(out, k, target < 0 ? 0 : target + 0x3FF0, 2);
     }},
    {"0x6000,4,3,le,0x0,split",
     [](Laid& out, int64_t k, int64_t target) { Split(out, k, target < 0 ? 0 : target, 3); }},
    {"0x6000,4,3,le,hirom,split",
     [](Laid& out, int64_t k, int64_t target) {
       Split(out, k, target < 0 ? 0xFFFFFF : 0xC00000 | target, 3);
     }},
    {"0x6000,4,4,le,0x0,split",
     [](Laid& out, int64_t k, int64_t target) {
       Split(out, k, target < 0 ? 0xFFFFFFFF : target, 4);
     }},
    {"0x6000,4,2,le,self,stride=6",
     [](Laid& out, int64_t k, int64_t target) {
       const int64_t at = kTableAt + 6 * k;
       Little(out, at, target < 0 ? 0 : target - at, 2);
     }},
    {"0x6000,4,4,be,self",
     [](Laid& out, int64_t k, int64_t target) {
       const int64_t at = kTableAt + 4 * k;
       Big(out, at, target < 0 ? 0xFFFFFFFF : target - at, 4);
     }},
};

TEST(PointerLayouts, DumpAndInsertRoundTrip) {
  const table::TranslationTable table(
      table::ParseLineTable("48=H\n49=I\n4B=K\n4F=O\n59=Y\n20= \n/00\n", "t.tbl"));
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.text);
    std::string problem;
    const std::optional<PointerTable> pointers = ParsePointerTable(layout.text, &problem);
    ASSERT_TRUE(pointers.has_value()) << problem;
    EXPECT_EQ(PointerTableText(*pointers), layout.text);
    std::vector<uint8_t> data(0x10000, 0xAA);
    const std::string strings("HI\0YO\0OK\0", 9);
    std::copy(strings.begin(), strings.end(), data.begin() + kStrings);
    std::fill_n(data.begin() + kRoom, 0x100, 0xFF);
    const int64_t targets[kCount] = {kStrings, -1, kStrings + 3, kStrings + 6};
    Laid laid;
    for (int64_t k = 0; k < kCount; ++k) {
      layout.lay(laid, k, targets[k]);
    }
    for (const auto& [at, byte] : laid) {
      data[static_cast<size_t>(at)] = byte;
    }

    DumpOptions dump;
    dump.pointers.tables = {*pointers};
    std::string script;
    DumpScript(table, data, dump, [&](std::string_view text) { script.append(text); });
    for (const char* line : {"> HI\n", "> YO\n", "> OK\n", "# pointer 1 at "}) {
      EXPECT_NE(script.find(line), std::string::npos) << line << " in\n" << script;
    }
    EXPECT_NE(script.find("pointer 3 at "), std::string::npos) << script;

    // A longer text moves to the free space; its pointer follows.
    script.replace(script.find("> HI\n"), 5, "> HI HI HI HI\n");
    std::vector<ScriptError> errors;
    const Script parsed = ParseScript(script, errors);
    ASSERT_TRUE(errors.empty()) << errors[0].message << "\n" << script;
    InsertOptions insert;
    insert.space.push_back({.from = kRoom, .to = kRoom + 0x100});
    const std::vector<uint8_t> before = data;
    const std::vector<InsertError> failed = InsertScript(table, parsed, insert, data);
    ASSERT_TRUE(failed.empty()) << failed[0].message;
    Laid moved;
    layout.lay(moved, 0, kRoom);
    layout.lay(moved, 1, -1);
    for (int64_t k = 2; k < kCount; ++k) {
      layout.lay(moved, k, targets[k]);
    }
    for (int64_t at = kTableAt; at < kTableAt + 0x20; ++at) {
      const auto it = moved.find(at);
      EXPECT_EQ(data[static_cast<size_t>(at)],
                it == moved.end() ? before[static_cast<size_t>(at)] : it->second)
          << "at " << at;
    }
    std::string again;
    DumpScript(table, data, dump, [&](std::string_view text) { again.append(text); });
    EXPECT_NE(again.find("> HI HI HI HI\n"), std::string::npos) << again;
    EXPECT_NE(again.find("> OK\n"), std::string::npos) << again;
  }
}

}  // namespace
}  // namespace tavro::script
