// The editor with a table in the line format: the page decoded from its
// first byte, the cursor placed and moved by token, and the loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437.h"
#include "editor/cursor.h"
#include "editor/navigation.h"
#include "editor/set_table.h"
#include "support/app_fixture.h"
#include "support/picture_rows.h"
#include "table/table_file.h"

namespace tavro::editor {
namespace {

using host::Event;
using host::KeyName;

// Upper-case letters stand for themselves; 4142 is a two-byte token, 5A5A5A
// a three-byte one, F0 a linked entry taking one byte, 00 an end token.
constexpr const char* kTable =
    "# test table\n41=A\n42=B\n43=C\n4142=[AB]\n5A5A5A=<zzz>\n$F0=@,1\n/00\n";

class LineTableTest : public testing::AppTest {
 protected:
  void Key(KeyName key) { Send(Event::Special(key)); }
  int64_t Offset() const { return state.page_number * 192 + state.cursor_index; }
  std::string TextRow(int64_t row) { return PaneRow("Picture3", row); }
  static std::string Pad(std::string text) { return text.append(32 - text.size(), ' '); }
  // How many cells of a pane's row hold the cursor mark.
  int64_t MarkCount(const char* pane, int64_t row) {
    const host::PictureBox& box = form.picture(pane);
    int64_t count = 0;
    for (int64_t x = 0; x < box.inner_width(); ++x) {
      count += box.ImageAt(x, row).ch == base::Cp437ToUnicode(0xDB) ? 1 : 0;
    }
    return count;
  }
  // The first cell of a pane's row that holds the cursor mark, or -1.
  int64_t MarkAt(const char* pane, int64_t row) {
    const host::PictureBox& box = form.picture(pane);
    for (int64_t x = 0; x < box.inner_width(); ++x) {
      if (box.ImageAt(x, row).ch == base::Cp437ToUnicode(0xDB)) {
        return x;
      }
    }
    return -1;
  }
};

// The mark stands over the character drawn at the cursor's token, whole:
// over the "…" of a token begun on the page before, one cell, and over
// both cells of a wide character; the character beside it stays as it is.
TEST_F(LineTableTest, AMarkNeverBlanksTheCharacterBesideIt) {
  WriteFile("ASCII.TBL", "20= \n8181=\u3042\n8182=\u306E\n");  // あ の
  std::string data(192 * 2, ' ');
  data.replace(191, 4, "\x81\x82\x81\x81");  // の across the page's edge, then あ
  WriteFile("Temp.dat", data);
  Start();
  form.scroll_bar("VScroll1").SetValue(1);
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0),
            "\u2588\u3042" + std::string(29, ' '))
      << "the \u2026 marked, \u3042 beside it whole";
  PlaceCursor(state, 193);  // onto あ
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0),
            "\u2026\u2588\u2588" + std::string(29, ' '));
  PlaceCursor(state, 192);
  Click(kTextPane, 2, 0);  // the right half of あ
  EXPECT_EQ(state.cursor_index, 1);
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0),
            "\u2026\u2588\u2588" + std::string(29, ' '));
}

TEST_F(LineTableTest, PageDecodesFromItsFirstByte) {
  // Row 0 ends with the first byte of 4142, row 1 begins with its second;
  // row 1 ends the same way.
  StartWith(
      "AAAAAAAAAAAAAAAA"
      "BCCCCCCCCCCCCCCA"
      "BZZZ\xF0?C",
      kTable);
  ASSERT_TRUE(state.table.is_line_format());
  EXPECT_EQ(TextRow(0), Pad("AAAAAAAAAAAAAAA[AB]"));
  EXPECT_EQ(TextRow(1), Pad("CCCCCCCCCCCCCC[AB]"));
  EXPECT_EQ(TextRow(2), Pad("<zzz>@<$3F>C"));
  EXPECT_EQ(TextRow(3), Pad("")) << "the page stops at the working copy's end";
  EXPECT_EQ(PaneRow("Picture2", 2).substr(0, 16), "425A5A5AF03F4300")
      << "the hex pane is unchanged";
  EXPECT_EQ(PaneRow("Picture1", 2), "0000020 ");
}

// The pages read as a decode of the whole file from its first byte: a token
// across a page's start shows on the page where it begins, and as a mark on
// the next, whose first byte it holds.
TEST_F(LineTableTest, ATokenAcrossAPageEdgeContinuesOnTheNextPage) {
  std::string data(192 + 4, 'C');
  data[191] = 'A';
  data[192] = 'B';
  StartWith(data, kTable);
  EXPECT_EQ(TextRow(11), Pad("CCCCCCCCCCCCCCC[AB]")) << "the token across the page end";
  form.scroll_bar("VScroll1").SetValue(1);
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0), "\u2588CCC" + std::string(28, ' '))
      << "the cursor on the page's first byte, marked on the \u2026 of the token that holds it";
  state.overlays.marks.reset();
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0), "\u2026CCC" + std::string(28, ' '));
  Click(kTextPane, 0, 0);
  EXPECT_EQ(state.cursor_index, 0) << "the page's first byte, which the token holds";
  EXPECT_EQ(Caption("Status"), "4142 = [AB]");
  Click(kTextPane, 1, 0);
  EXPECT_EQ(Caption("Status"), "43 = C");
}

TEST_F(LineTableTest, PressPlacesTheCursorOnTheTokenHit) {
  StartWith("AABCZZZC" + std::string(7, 'C') + "AB", kTable);
  // Row 0 shows A [AB] C <zzz> C ... and its last token [AB] runs on.
  ASSERT_EQ(TextRow(0), Pad("A[AB]C<zzz>CCCCCCCC[AB]"));
  const struct {
    int64_t x;
    int64_t cursor;
    const char* status;
    int64_t text_mark;  // the token's first cell
  } cases[] = {
      {0, 0, "41 = A", 0},   {1, 1, "4142 = [AB]", 1},    {4, 1, "4142 = [AB]", 1},
      {5, 3, "43 = C", 5},   {6, 4, "5A5A5A = <zzz>", 6}, {10, 4, "5A5A5A = <zzz>", 6},
      {11, 7, "43 = C", 11}, {19, 15, "4142 = [AB]", 19}, {31, 15, "4142 = [AB]", 19},
  };
  for (const auto& c : cases) {
    Click(kTextPane, c.x, 0);
    EXPECT_EQ(state.cursor_index, c.cursor) << c.x;
    EXPECT_EQ(Caption("Status"), c.status) << c.x;
    EXPECT_EQ(Caption("Offset"), " " + std::to_string(c.cursor)) << c.x;
    EXPECT_EQ(MarkAt("Picture3", 0), c.text_mark) << c.x;
    EXPECT_EQ(MarkAt("Picture2", 0), 2 * c.cursor) << c.x;
  }
  // Past the working copy's end: the last token before the row.
  Click(kTextPane, 3, 5);
  EXPECT_EQ(state.cursor_index, 15);
  EXPECT_EQ(Caption("Status"), "4142 = [AB]");
  // The hex pane press is unchanged.
  Click(kHexPane, 8, 0);
  EXPECT_EQ(state.cursor_index, 4);
}

TEST_F(LineTableTest, KanaShowInTheirCellsAndTellTheirBytes) {
  WriteFile("ASCII.TBL", "82A0=あ\n82A2=い\n41=A\n43=かな\n0A=\\n\n");
  // Row 0: A and eight かな take 33 cells, so the last な is cut; three あ
  // and an い that runs into row 1 lie past the edge. Row 1 goes on after
  // that い.
  std::string data = "A" + std::string(8, 'C');
  for (int k = 0; k < 3; ++k) {
    data += "\x82\xA0";
  }
  data += "\x82\xA2\x0A\x82\xA2";
  WriteFile("Temp.dat", data);
  Start();
  std::string row0 = "A";
  for (int k = 0; k < 7; ++k) {
    row0 += "かな";
  }
  row0 += "か";  // 31 cells; the last takes the mark of a row that goes on
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 0), row0 + "\u00BB");
  EXPECT_EQ(testing::ImageRowUtf8(form.picture("Picture3"), 1).substr(0, 6), "↵い");
  const struct {
    int64_t row;
    int64_t x;
    int64_t cursor;
    const char* status;
    int64_t mark;
    int64_t marks;  // as wide as the token's first character
  } cases[] = {
      {0, 1, 1, "43 = かな", 1, 2},
      {0, 4, 1, "43 = かな", 1, 2},  // the right half of な
      // The token cut at the edge: the row scrolls to show it whole.
      {0, 5, 2, "43 = かな", 5, 2},
      {0, 31, 8, "43 = かな", 27, 2},
      {1, 0, 17, "0A = ↵", 0, 1},
      {1, 2, 18, "82A2 = い", 1, 2},
      {1, 20, 18, "82A2 = い", 1, 2},  // past the text: the row's last token
  };
  for (const auto& c : cases) {
    Click(kTextPane, c.x, c.row);
    EXPECT_EQ(state.cursor_index, c.cursor) << c.row << "," << c.x;
    EXPECT_EQ(form.label("Status").caption_utf8(), c.status) << c.row << "," << c.x;
    EXPECT_EQ(MarkAt("Picture3", c.row), c.mark) << c.row << "," << c.x;
    EXPECT_EQ(MarkCount("Picture3", c.row), c.marks) << c.row << "," << c.x;
  }
}

// A row wider than the pane scrolls to show the token the cursor is on, and
// Status gives that token in full, on the row below when it needs it.
TEST_F(LineTableTest, ALongRowShowsTheCursorsTokenAndStatusTellsItWhole) {
  // A dictionary entry of 44 cells, then three kana.
  const std::string entry =
      "[\u304A\u304B\u306D\u304C\u3000\u305F\u308A\u307E\u305B\u3093\u304C\u3000\u3088"
      "\u308D\u3057\u3044\u3067\u3059\u304B\uFF1F]";
  WriteFile("ASCII.TBL", "41=A\n42=" + entry + "\n43=\u3042\n44=\u3044\n45=\u3046\n");
  WriteFile("Temp.dat", "ABCDE");
  Start();
  form.Compose();
  const host::PictureBox& pane = form.picture("Picture3");
  // 1 + 1 + 14 × 2 cells, a blank where the edge cuts the next, the mark.
  EXPECT_EQ(testing::ImageRowUtf8(pane, 0), "A" + entry.substr(0, 1 + 3 * 14) + " \u00BB")
      << "the row goes on past the edge";
  Focus("Picture3");
  for (int k = 0; k < 4; ++k) {
    Key(KeyName::kRight);
  }
  EXPECT_EQ(state.cursor_index, 4);
  form.Compose();
  const std::string mark = "\u2588";
  // The row's last 31 cells: the cursor marks over う.
  EXPECT_EQ(testing::ImageRowUtf8(pane, 0),
            "\u00AB" + entry.substr(1 + 3 * 8) + "\u3042\u3044" + mark + mark)
      << "scrolled to show the cursor's う at the row's end";
  for (int k = 0; k < 3; ++k) {
    Key(KeyName::kLeft);
  }
  EXPECT_EQ(state.cursor_index, 1);
  form.Compose();
  EXPECT_EQ(testing::ImageRowUtf8(pane, 0), "\u00AB" + mark + entry.substr(1, 3 * 14) + " \u00BB")
      << "a token wider than the pane shows its start, the mark over its [";
  // Status holds its 49 cells on client rows 14 and 15, cells 44 to 77.
  EXPECT_EQ(form.label("Status").caption_utf8(), "42 = " + entry);
  const std::string first = backend.screen().TextUtf8(45, 18, 34);
  const std::string second = backend.screen().TextUtf8(45, 19, 34);
  EXPECT_EQ(first + second.substr(0, second.find_last_not_of(' ') + 1), "42 = " + entry);
}

TEST_F(LineTableTest, LeftAndRightMoveByTokenInTheTextPane) {
  std::string data(192 + 6, 'C');
  data.replace(0, 5, "AZZZB");
  data.replace(190, 3, "AAB");  // A, then 4142 across the page's end
  StartWith(data, kTable);
  Focus("Picture3");
  const struct {
    KeyName key;
    int64_t offset;
  } steps[] = {
      {KeyName::kRight, 1},  // A to <zzz>
      {KeyName::kRight, 4},  // <zzz> to B
      {KeyName::kRight, 5}, {KeyName::kLeft, 4}, {KeyName::kLeft, 1},
      {KeyName::kLeft, 0},  {KeyName::kLeft, 0},  // the first byte: stays
  };
  for (const auto& step : steps) {
    Key(step.key);
    EXPECT_EQ(Offset(), step.offset);
  }
  // At the page's end: A, then [AB] across the page end, one token on both
  // pages; Right goes on past it, and Left back to where it begins.
  PlaceCursor(state, 190);
  Key(KeyName::kRight);
  EXPECT_EQ(Offset(), 191);
  Key(KeyName::kRight);
  EXPECT_EQ(Offset(), 193);
  EXPECT_EQ(state.page_number, 1);
  Key(KeyName::kLeft);
  EXPECT_EQ(Offset(), 191);
  EXPECT_EQ(state.page_number, 0);
  PlaceCursor(state, 192);  // its second byte, the next page's first
  EXPECT_EQ(CursorStatus(state).text, "4142 = [AB]");
  Key(KeyName::kLeft);
  EXPECT_EQ(Offset(), 191);
  // The hex pane moves by byte, as ever.
  Focus("Picture2");
  PlaceCursor(state, 1);
  Key(KeyName::kRight);
  EXPECT_EQ(Offset(), 2);
}

TEST_F(LineTableTest, KeysWriteWhatTheyWriteToday) {
  WriteFile("ASCII.TBL", "4B=か\n4142=AB\n");
  WriteFile("Temp.dat", "CCCCCCCC");
  Start();
  state.cursor_index = 0;
  TypeInTextPane(state, 'Z');  // the raw byte
  TypeInHexPane(state, 'K');   // the text of the one-byte key 4B, in UTF-8
  TypeInHexPane(state, 'A');   // only a longer key begins with 41: nothing written
  EXPECT_EQ(ReadFile("Temp.dat"),
            "Z\xE3\x81\x8B"
            "CCCC");
  EXPECT_EQ(state.cursor_index, 3);
}

TEST_F(LineTableTest, LoadsSayWhatTheyFound) {
  WriteFile("repeats.tbl", "41=A\n42=B\n41=a\n42=b\n");
  WriteFile("bad.tbl", "41=x\n42=y\nnot hex=z\n");
  StartWith("AB", kTable);
  Choose('t', 's');
  backend.Answer("repeats.tbl");
  backend.Record();
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("2 keys defined more than once, the first repeat on line 3"));
  EXPECT_TRUE(backend.Showed("repeats.tbl"));
  EXPECT_EQ(TextRow(0), Pad("ab"));

  backend.Record();
  Choose('t', 's');
  backend.Answer("bad.tbl");
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("bad.tbl line 3: key is not hexadecimal"));
  EXPECT_EQ(TextRow(0), Pad("ab")) << "the old table stays";
  EXPECT_EQ(Caption("ASCIITable"), "repeats.tbl");
}

TEST_F(LineTableTest, StartUpTableWithRepeats) {
  WriteFile("ASCII.TBL", "41=A\n41=B\n$F0=[area],id\n");
  WriteFile("Temp.dat", "A");
  backend.Record();
  backend.Enter();
  Start();
  // Cut by nothing: the box wraps what the screen cannot hold on one line.
  EXPECT_TRUE(backend.Showed("1 key defined more than once, the first repeat on line 2"));
  EXPECT_TRUE(backend.Showed("the first on line 3"));
  EXPECT_EQ(PaneRow("Picture3", 0), Pad("B"));
}

TEST_F(LineTableTest, TableFromTheCommandLineTellsItsRepeats) {
  // What main does with -t TABLE: the table is loaded before the window.
  WriteFile("cmd.tbl", "41=A\n42=B\n42=b\n");
  WriteFile("Temp.dat", "AB");
  state.table = table::LoadTableFile("cmd.tbl", &state.startup_table_notes);
  state.startup_table.reset();
  state.table_name = "cmd.tbl";
  backend.Record();
  backend.Enter();
  Start();
  EXPECT_TRUE(backend.Showed("cmd.tbl"));
  EXPECT_TRUE(backend.Showed("1 key defined more than once, the first repeat on line 3"));
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 2), "Ab");
}

TEST_F(LineTableTest, BrokenStartUpTableIsToldAndTheBuiltInOneServes) {
  WriteFile("ASCII.TBL", "41=x\n\n$F0\n");
  WriteFile("Temp.dat", "AB");
  backend.Record();
  backend.Enter();
  Start();
  EXPECT_TRUE(backend.Showed("ASCII.TBL line 3: no = after the key"));
  EXPECT_FALSE(state.table.is_line_format());
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 2), "AB");
}

}  // namespace
}  // namespace tavro::editor
