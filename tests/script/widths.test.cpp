#include "script/widths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_bytes.h"
#include "files/whole_file.h"
#include "files/write_changes.h"
#include "script/insert.h"
#include "support/insert_script.h"
#include "support/line_table.h"
#include "table/line_reader.h"

namespace tavro::script {
namespace {

using tavro::testing::ApplyChanges;

using table::TranslationTable;

// Each letter stands for its own ASCII code, 00 ends a string and 0A breaks a line, so the bytes
// written can be compared with plain C++ strings such as "HI\nTHERE". The table is built on the
// first call and shared by the later ones.
const TranslationTable& Table() {
  static const TranslationTable table = testing::Lines(
      "41=A\n42=B\n43=C\n44=D\n45=E\n48=H\n49=I\n4C=L\n4F=O\n52=R\n54=T\n57=W\n20= \n/00\n*0A\n");
  return table;
}

// A file of one 40-byte string, "HI" padded with 00, its end last.
std::vector<uint8_t> OneString() {
  std::vector<uint8_t> data(40, 0);
  data[0] = 'H';
  data[1] = 'I';
  return data;
}

struct Outcome {
  std::vector<std::string> errors;  // "LINE: MESSAGE"
  // Still the bytes of OneString when errors is not empty.
  std::vector<uint8_t> data;
  InsertSummary summary;
};

// The text lines (each "> " and its text) inserted as the one string.
Outcome Insert(const std::string& lines,
               const Layout& layout,
               const std::string& header = "@@ 0x00000000 40\n",
               bool encode_all = false) {
  const std::string script = header + lines;
  Outcome outcome;
  outcome.data = OneString();
  // The insertion reads this copy, while its changes are applied to outcome.data afterwards.
  const std::vector<uint8_t> before = outcome.data;
  InsertOptions options;
  options.layout = layout;
  options.encode_all = encode_all;
  std::vector<files::Change> changes;
  std::vector<uint8_t> written;
  PointerTables pointers;
  for (const InsertError& e : InsertScriptText(Table(), script, options, files::FileBytes(before),
                                               pointers, changes, written, &outcome.summary)) {
    outcome.errors.push_back(std::to_string(e.line) + ": " + e.message);
  }
  // One error holds back all the changes, so a refused script leaves the data as it was.
  if (outcome.errors.empty()) {
    ApplyChanges(changes, outcome.data);
  }
  return outcome;
}

// Without a table of widths each character counts 1, so HELLO just fits a width of 5. With lines
// at 0 a box may have more lines than one without an error. 0x0C is both the code that <$0C>
// spells in a text and the one that wrapping writes between two boxes.
Layout Width(int64_t width, int64_t lines = 0, bool wrap = false) {
  Layout layout;
  layout.width = width;
  layout.lines = lines;
  layout.wrap = wrap;
  layout.box = 0x0C;
  return layout;
}

TEST(Widths, LinesAndBoxesThatDoNotFitAreListed) {
  std::string error;
  const std::optional<TextWidths> pixels = ParseTextWidths("A=8\nI=2\n ?=5\n?=6\n", error);
  ASSERT_TRUE(pixels) << error;
  // Here 20 is a sum of the widths above: AAI is 8 + 8 + 2 = 18 and fits, AAA is 24 and does not.
  Layout variable = Width(20);
  variable.widths = pixels;
  struct Case {
    const char* what;
    std::string lines;
    Layout layout;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"at the width", "> HELLO\n> WORLD\n", Width(5), {}},
      {"one line too wide",
       "> HELLO\n> THERE WORLD\n",
       Width(5),
       {"3: the string at 0x00000000: its line 2 is 11 wide, more than 5"}},
      {"every line listed",
       "> HELLO THERE\n> WORLD THERE\n",
       Width(5),
       {"2: the string at 0x00000000: its line 1 is 11 wide, more than 5",
        "3: the string at 0x00000000: its line 2 is 11 wide, more than 5"}},
      {"raw bytes count nothing", "> HE<$01><$02>LLO\n", Width(5), {}},
      {"three lines in a box of two",
       "> A\n> B\n> C\n",
       Width(5, 2),
       {"4: the string at 0x00000000: its box 1 has 3 lines, more than 2"}},
      {"a box code starts a box", "> A\n> B<$0C>\n> C\n", Width(5, 2), {}},
      {"pixels", "> AAI\n> IIIIIIIIII\n", variable, {}},  // 18 and 20
      {"pixels, too wide",
       "> AAA\n",
       variable,
       {"2: the string at 0x00000000: its line 1 is 24 wide, more than 20"}},
      {"what the widths do not name", "> HI\n", variable, {}},  // ?=6: 6 + 2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Insert(c.lines, c.layout).errors, c.errors) << c.what;
  }
  // With no ?= line to fall back on, B has no width at all, which is an error of its own even
  // though the line is short.
  Layout strict = Width(20);
  std::string none;
  strict.widths = ParseTextWidths("A=8\n", none);
  EXPECT_EQ(
      Insert("> AB\n", strict).errors,
      std::vector<std::string>{"2: the string at 0x00000000: the widths name no width for \"B\""});
}

// An unchanged string keeps its bytes whatever its width.
TEST(Widths, OnlyChangedStringsAreMeasured) {
  const Outcome kept = Insert("> HI\n", Width(1), "@@ 0x00000000 3 end 00\n");
  EXPECT_TRUE(kept.errors.empty()) << kept.errors.front();
  EXPECT_FALSE(Insert("> HO\n", Width(1), "@@ 0x00000000 3 end 00\n").errors.empty());
  // Encoding everything anew gives HI the same bytes, so it still counts as unchanged.
  const Outcome again = Insert("> HI\n", Width(1), "@@ 0x00000000 3 end 00\n", true);
  EXPECT_TRUE(again.errors.empty()) << "--encode-all: " << again.errors.front();
}

// A break takes the place of the blank, so the text keeps its length. At width 11, HELLO THERE
// fits exactly and the blank after it becomes 0A. At width 5 with two lines a box, HI and THERE
// fill the first box, so the blank before WORLD becomes 0C instead.
TEST(Widths, WrapBreaksAtTheLastBlankBeforeTheWidth) {
  struct Case {
    const char* what;
    std::string lines;
    Layout layout;
    std::string written;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"at the limit", "> HELLO THERE WORLD\n", Width(11, 0, true), "HELLO THERE\nWORLD"},
      {"each line", "> HI THERE WORLD\n", Width(5, 0, true), "HI\nTHERE\nWORLD"},
      {"a new box when the lines are full", "> HI THERE WORLD\n", Width(5, 2, true),
       "HI\nTHERE\x0CWORLD"},
      {"a word wider than the width", "> HI ABCDEFGH\n", Width(5, 0, true), ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Insert(c.lines, c.layout);
    if (c.written.empty()) {
      EXPECT_FALSE(outcome.errors.empty()) << c.what;
      EXPECT_EQ(outcome.data, OneString()) << c.what;
      continue;
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    ASSERT_TRUE(outcome.errors.empty()) << c.what << ": " << outcome.errors.front();
    // Only as many bytes as the expected text has are compared, not the padding after it.
    EXPECT_EQ(std::string(outcome.data.begin(), outcome.data.begin() + std::ssize(c.written)),
              c.written)
        << c.what;
    ASSERT_EQ(outcome.summary.wrapped.size(), 1u) << c.what;
    // A wrapped string is named by its header's line, 1, not by the line of its text, 2.
    EXPECT_EQ(outcome.summary.wrapped[0].line, 1) << c.what;
  }
}

}  // namespace
}  // namespace tavro::script
