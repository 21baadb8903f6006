#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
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
  static const TranslationTable table = testing::Lines("41=A\n42=B\n43=C\n44=D\n45=E\n/00\n");
  return table;
}

// Four 2-byte pointers at 0 (the value is the offset) to AAAA, BBBB, CCCC
// and DDDD at 0x10, each ended by 00; 0x24 to 0x50 unused (EE).
std::vector<uint8_t> FourStrings() {
  std::vector<uint8_t> data(0x50, 0xEE);
  const char* const texts[] = {"AAAA", "BBBB", "CCCC", "DDDD"};
  for (int k = 0; k < 4; ++k) {
    const int at = 0x10 + 5 * k;
    data[static_cast<size_t>(2 * k)] = static_cast<uint8_t>(at);
    data[static_cast<size_t>(2 * k + 1)] = 0;
    std::copy_n(texts[k], 4, data.begin() + at);
    data[static_cast<size_t>(at + 4)] = 0;
  }
  return data;
}

PointerTables FourPointers(int count = 4) {
  return {.tables = {PointerTable{.offset = 0, .count = count, .size = 2}}};
}

std::string Dump(const std::vector<uint8_t>& data, const PointerTables& pointers) {
  DumpOptions options;
  options.pointers = pointers;
  std::string script;
  DumpScript(Table(), data, options, [&](std::string_view text) { script.append(text); });
  return script;
}

InsertOptions Options(std::vector<FreeSpace> space,
                      bool pack,
                      std::optional<uint8_t> blank = std::nullopt) {
  InsertOptions options;
  options.space = std::move(space);
  options.pack = pack;
  options.blank = blank;
  return options;
}

// Each text line "> FROM" of the script made "> TO".
std::string Translated(std::string script,
                       const std::vector<std::pair<std::string, std::string>>& lines) {
  for (const auto& [from, to] : lines) {
    const size_t at = script.find("\n> " + from + "\n");
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
      script.replace(at + 3, from.size(), to);
    }
  }
  return script;
}

struct Inserted {
  std::vector<std::string> errors;  // "LINE: MESSAGE"
  InsertSummary summary;
};

// Inserts the script text into `data`, left as it was when it fails.
Inserted Insert(const std::string& script,
                const InsertOptions& options,
                std::vector<uint8_t>& data) {
  Inserted result;
  const std::vector<uint8_t> before = data;
  std::vector<files::Change> changes;
  std::vector<uint8_t> written;
  std::vector<InsertError> errors;
  {
    const files::FileBytes bytes(before);
    PointerTables pointers;
    errors = InsertScriptText(Table(), script, options, bytes, pointers, changes, written,
                              &result.summary);
  }
  for (const InsertError& e : errors) {
    result.errors.push_back(std::to_string(e.line) + ": " + e.message);
  }
  if (errors.empty()) {
    ApplyChanges(changes, data);
  }
  return result;
}

// The text each 2-byte pointer of the table at 0 reads, up to its 00.
std::vector<std::string> PointedTexts(const std::vector<uint8_t>& data, int count) {
  std::vector<std::string> texts;
  for (int k = 0; k < count; ++k) {
    size_t at = data[static_cast<size_t>(2 * k)] | (data[static_cast<size_t>(2 * k + 1)] << 8);
    std::string text;
    while (at < data.size() && data[at] != 0) {
      text += static_cast<char>(data[at++]);
    }
    texts.push_back(text);
  }
  return texts;
}

const std::vector<std::pair<std::string, std::string>> kLonger = {{"AAAA", "AA"},
                                                                  {"BBBB", "BBBBBBB"},
                                                                  {"CCCC", "CCCCCCC"},
                                                                  {"DDDD", "DDDDDDD"}};

// 27 bytes where the old places hold 20 and the free space 16: one after
// another, they fit; each in its own place or the free space, they do not.
TEST(Pack, FitsWhatMovingStringByStringDoesNot) {
  std::vector<uint8_t> data = FourStrings();
  const std::string script = Translated(Dump(data, FourPointers()), kLonger);
  const std::vector<uint8_t> before = data;

  const Inserted refused = Insert(script, Options({{0x40, 0x50}}, false), data);
  EXPECT_EQ(data, before);
  ASSERT_FALSE(refused.errors.empty());
  EXPECT_NE(refused.errors.front().find("0: the strings that move take 24 bytes"),
            std::string::npos)
      << refused.errors.front();
  EXPECT_NE(refused.errors.front().find("; --pack fits them"), std::string::npos)
      << refused.errors.front();

  const Inserted packed = Insert(script, Options({{0x40, 0x50}}, true), data);
  ASSERT_TRUE(packed.errors.empty()) << packed.errors.front();
  EXPECT_EQ(PointedTexts(data, 4),
            (std::vector<std::string>{"AA", "BBBBBBB", "CCCCCCC", "DDDDDDD"}));
  // Packed in order: AA where it was, then B and C after it, D in the space.
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 8),
            (std::vector<uint8_t>{0x10, 0, 0x13, 0, 0x1B, 0, 0x40, 0}));
  EXPECT_EQ(data[0x23], before[0x23]) << "the byte no string takes is left as it was";
  EXPECT_EQ(data[0x48], 0xEE) << "the space after the strings is left as it was";
  EXPECT_EQ(packed.summary.strings, 4);
  EXPECT_EQ(packed.summary.changed, 4);
  EXPECT_EQ(packed.summary.moved, 3);
  EXPECT_TRUE(packed.summary.packed);
  ASSERT_EQ(packed.summary.space.size(), 1u);
  EXPECT_EQ(packed.summary.space[0].used, 8);
}

TEST(Pack, BlankFillsWhatTheOldPlacesNoLongerHold) {
  std::vector<uint8_t> data = FourStrings();
  const std::string script = Translated(
      Dump(data, FourPointers()), {{"AAAA", "A"}, {"BBBB", "B"}, {"CCCC", "C"}, {"DDDD", "D"}});
  ASSERT_TRUE(Insert(script, Options({}, true, 0xFF), data).errors.empty());
  EXPECT_EQ(PointedTexts(data, 4), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 0x10, data.begin() + 0x24),
            (std::vector<uint8_t>{'A',  0,    'B',  0,    'C',  0,    'D',  0,    0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(data[0x24], 0xEE) << "past the old places, nothing is blanked";
}

// Pointers to one place make one string: packed, it is written once and
// every one of them points at it.
TEST(Pack, SharedStringsAreWrittenOnce) {
  std::vector<uint8_t> data = FourStrings();
  data[2] = 0x10;  // pointer 1 at AAAA too
  const std::string script = Translated(Dump(data, FourPointers()),
                                        {{"AAAA", "EEEEEEEE"}, {"CCCC", "C"}, {"DDDD", "DDDDDDD"}});
  const Inserted packed = Insert(script, Options({{0x40, 0x50}}, true), data);
  ASSERT_TRUE(packed.errors.empty()) << packed.errors.front();
  EXPECT_EQ(PointedTexts(data, 4),
            (std::vector<std::string>{"EEEEEEEE", "EEEEEEEE", "C", "DDDDDDD"}));
  EXPECT_EQ(data[0], data[2]);
  EXPECT_EQ(packed.summary.strings, 3) << "one header names both pointers";
  ASSERT_EQ(packed.summary.space.size(), 1u);
  EXPECT_EQ(packed.summary.space[0].used, 8) << "only DDDDDDD in the free space";
}

// Even packed, the strings must fit: nothing is written, and the refusal
// says by how much.
TEST(Pack, AllOrNothingWhenEvenPackingCannotFit) {
  std::vector<uint8_t> data = FourStrings();
  const std::string script =
      Translated(Dump(data, FourPointers()),
                 {{"AAAA", "AAAAAAAAAA"}, {"BBBB", "BBBBBBBBBB"}, {"CCCC", "CCCCCCCCCC"}});
  const std::vector<uint8_t> before = data;
  for (const InsertOptions& options : {Options({}, true), Options({{0x40, 0x48}}, true)}) {
    const Inserted refused = Insert(script, options, data);
    EXPECT_EQ(data, before);
    ASSERT_FALSE(refused.errors.empty());
    EXPECT_EQ(refused.errors.front(), "0: packed, the strings take 38 bytes, and " +
                                          std::to_string(20 + (options.space.empty() ? 0 : 8)) +
                                          " were free");
  }
}

// A 2-byte LoROM pointer reaches its own bank only: a string goes to the
// first room its pointers reach, after rooms of another bank.
TEST(Pack, StringsGoWhereTheirPointersReach) {
  std::vector<uint8_t> data(0x10000, 0xEE);
  // Two pointers at 0 into bank 0 (0x8000 + offset) to "AB" at 0x10 and "CD" at 0x13.
  const uint8_t head[] = {0x10, 0x80, 0x13, 0x80};
  std::copy(std::begin(head), std::end(head), data.begin());
  const uint8_t strings[] = {'A', 'B', 0, 'C', 'D', 0};
  std::copy(std::begin(strings), std::end(strings), data.begin() + 0x10);
  const PointerTables pointers{
      .tables = {PointerTable{.offset = 0,
                              .count = 2,
                              .size = 2,
                              .map = {.kind = PointerMap::Kind::kLoRom, .bank = 0},
                              .header = 0}}};
  const std::string script =
      Translated(Dump(data, pointers), {{"AB", "ABABABAB"}, {"CD", "CDCDCDCD"}});
  const Inserted packed = Insert(script, Options({{0x8000, 0x8020}, {0x7000, 0x7020}}, true), data);
  ASSERT_TRUE(packed.errors.empty()) << packed.errors.front();
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4),
            (std::vector<uint8_t>{0x00, 0xF0, 0x09, 0xF0}))
      << "both in bank 0's free space at 0x7000";
  EXPECT_EQ(data[0x8000], 0xEE) << "nothing in the other bank";
  EXPECT_EQ(std::string(data.begin() + 0x7000, data.begin() + 0x7008), "ABABABAB");
}

// A header's offset edited inside the bytes the script may write moves the
// string there, its pointers following; edited anywhere else, nothing is
// written.
TEST(EditedHeaders, MoveAStringOnlyWhereTheScriptMayWrite) {
  struct Case {
    const char* what;
    std::string header;  // for the string at 0x15
    std::vector<FreeSpace> space;
    bool refused;
  };
  const Case cases[] = {
      {"into the free space", "@@ 0x00000040 5", {{0x40, 0x50}}, false},
      {"outside every range", "@@ 0x00000040 5", {}, true},
      {"just past the dumped bytes", "@@ 0x00000024 5", {}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = FourStrings();
    std::string script = Dump(data, FourPointers());
    const size_t at = script.find("@@ 0x00000015 5");
    ASSERT_NE(at, std::string::npos) << script;
    script.replace(at, 15, c.header);
    script = Translated(script, {{"BBBB", "EEEE"}});
    const std::vector<uint8_t> before = data;
    const Inserted inserted = Insert(script, Options(c.space, false), data);
    if (c.refused) {
      EXPECT_EQ(data, before) << c.what;
      ASSERT_EQ(inserted.errors.size(), 1u) << c.what;
      EXPECT_NE(inserted.errors[0].find("lie outside the ranges the script was dumped from"),
                std::string::npos)
          << c.what << ": " << inserted.errors[0];
      continue;
    }
    ASSERT_TRUE(inserted.errors.empty()) << c.what << ": " << inserted.errors.front();
    EXPECT_EQ(data[2], 0x40) << c.what << ": the pointer follows";
    EXPECT_EQ(PointedTexts(data, 4), (std::vector<std::string>{"AAAA", "EEEE", "CCCC", "DDDD"}))
        << c.what;
    EXPECT_EQ(inserted.summary.moved, 1) << c.what;
  }
}

// A script of a range may write anywhere in the range it was dumped from,
// and nowhere else.
TEST(EditedHeaders, RangeScriptsKeepToTheirRange) {
  std::vector<uint8_t> data = FourStrings();
  std::fill(data.begin() + 0x24, data.begin() + 0x30, 0);  // ends only: no string
  std::string script;
  DumpOptions range;
  range.from = 0x10;
  range.to = 0x30;
  DumpScript(Table(), data, range, [&](std::string_view text) { script.append(text); });
  ASSERT_NE(script.find("@@ dumped 0x00000010-0x00000030\n"), std::string::npos) << script;
  for (const auto& [offset, refused] :
       std::vector<std::pair<std::string, bool>>{{"0x00000028", false}, {"0x0000002C", true}}) {
    std::vector<uint8_t> copy = data;
    std::string edited = script;
    edited.replace(edited.find("@@ 0x0000001A"), 13, "@@ " + offset);
    edited = Translated(edited, {{"CCCC", "EEEE"}});
    const Inserted inserted = Insert(edited, Options({}, false), copy);
    EXPECT_EQ(!inserted.errors.empty(), refused) << offset;
    EXPECT_EQ(copy == data, refused) << offset;
  }
}

}  // namespace
}  // namespace tavro::script
