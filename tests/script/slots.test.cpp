#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_bytes.h"
#include "files/whole_file.h"
#include "files/write_changes.h"
#include "script/dump.h"
#include "script/insert.h"
#include "script/script_format.h"
#include "support/insert_script.h"
#include "support/line_table.h"
#include "table/line_reader.h"

namespace tavro::script {
namespace {

using tavro::testing::ApplyChanges;

using table::TranslationTable;

const TranslationTable& Table() {
  static const TranslationTable table =
      testing::Lines("41=A\n42=B\n43=C\n44=D\n45=E\n4B=K\n53=S\n59=Y\n2A=*\n/00\n");
  return table;
}

// Item names in 8-byte slots padded with FF, from 0x10: KEY, SWORD, and a
// name that fills its slot; before them a table of 2-byte pointers to each.
std::vector<uint8_t> Items() {
  std::vector<uint8_t> data(0x28, 0xFF);
  const uint8_t pointers[] = {0x10, 0, 0x18, 0, 0x20, 0};
  std::copy(std::begin(pointers), std::end(pointers), data.begin());
  std::copy_n("KEY", 3, data.begin() + 0x10);
  std::copy_n("SABE", 4, data.begin() + 0x18);
  data[0x1C] = 0;  // an end code, then the pad
  std::copy_n("ABCDABCD", 8, data.begin() + 0x20);
  return data;
}

std::string Dump(const std::vector<uint8_t>& data, bool pointers) {
  DumpOptions options;
  options.fixed = 8;
  options.fixed_pad = 0xFF;
  if (pointers) {
    options.pointers.tables.push_back({.offset = 0, .count = 3, .size = 2});
  } else {
    options.from = 0x10;
  }
  std::string script;
  DumpScript(Table(), data, options, [&](std::string_view text) { script.append(text); });
  return script;
}

TEST(Slots, DumpKeepsEachSlotsLengthAndPad) {
  const std::string script = Dump(Items(), false);
  EXPECT_NE(script.find("@@ 0x00000010 3 slot 8 FF\n# KEY\n> KEY\n"), std::string::npos) << script;
  EXPECT_NE(script.find("@@ 0x00000018 5 end 00 slot 8 FF\n# SABE\n"), std::string::npos) << script;
  EXPECT_NE(script.find("@@ 0x00000020 8 slot 8 FF\n# ABCDABCD\n"), std::string::npos) << script;
}

// Each text written into its slot, the rest padded with the slot's pad;
// one longer than its slot refused, naming it and by how much.
TEST(Slots, TextsFillTheirSlotsAndNoMore) {
  struct Case {
    const char* from;
    const char* to;
    int64_t at;
    std::vector<uint8_t> slot;  // empty: refused
    const char* message;
  };
  const std::vector<Case> cases = {
      {"KEY", "KEYS", 0x10, {'K', 'E', 'Y', 'S', 0xFF, 0xFF, 0xFF, 0xFF}, ""},
      {"KEY", "KEYSKEYS", 0x10, {'K', 'E', 'Y', 'S', 'K', 'E', 'Y', 'S'}, ""},
      {"KEY", "KEYSKEYSA", 0x10, {}, "it takes 9 bytes, 1 more than its slot of 8"},
      {"SABE", "SABES", 0x18, {'S', 'A', 'B', 'E', 'S', 0, 0xFF, 0xFF}, ""},
      // A text that fills its slot has no end.
      {"SABE", "SABESABE", 0x18, {'S', 'A', 'B', 'E', 'S', 'A', 'B', 'E'}, ""},
      {"ABCDABCD", "AB", 0x20, {'A', 'B', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
  };
  for (const bool pointers : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.to) + (pointers ? " with pointers" : "");
      std::vector<uint8_t> data = Items();
      std::string script = Dump(data, pointers);
      const size_t at = script.find("\n> " + std::string(c.from) + "\n");
      ASSERT_NE(at, std::string::npos) << script;
      script.replace(at + 3, std::string(c.from).size(), c.to);
      const std::vector<uint8_t> before = data;
      std::vector<files::Change> changes;
      std::vector<uint8_t> written;
      PointerTables named;
      InsertOptions options;
      options.pack = pointers;  // a slot stays where it is, packed or not
      const std::vector<InsertError> errors = InsertScriptText(
          Table(), script, options, files::FileBytes(before), named, changes, written);
      if (c.slot.empty()) {
        ASSERT_EQ(errors.size(), 1u) << what;
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos)
            << what << ": " << errors[0].message;
        continue;
      }
      ASSERT_TRUE(errors.empty()) << what << ": " << errors[0].message;
      ApplyChanges(changes, data);
      std::vector<uint8_t> expected = before;
      std::copy(c.slot.begin(), c.slot.end(), expected.begin() + c.at);
      EXPECT_EQ(data, expected) << what;
    }
  }
}

}  // namespace
}  // namespace tavro::script
