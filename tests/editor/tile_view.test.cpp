#include "editor/tile_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/font_table.h"
#include "support/app_fixture.h"
#include "support/source_file.h"

namespace tavro::editor {
namespace {

using host::Attr;
using host::Event;
using host::KeyName;

// A 2bpp-gb tile whose first row is 3 3 1 1 2 2 0 0 and whose second is
// 0 0 0 0 0 0 0 2; every other row 0.
const std::string kTile = std::string("\xF0\xCC\x00\x01", 4) + std::string(12, '\0');

class TileViewTest : public testing::AppTest {
 protected:
  void ShowTiles() { Send(Event::Alt('i')); }
  const host::Cell& Cell(int64_t x, int64_t y) {
    form.Compose();
    return form.picture("Picture2").ImageAt(x, y);
  }
  void Key(KeyName key) { Send(Event::Special(key)); }
};

TEST_F(TileViewTest, AKnownTileShowsItsHalfBlocksInGreysAndTheSelectedOneInBlues) {
  // Tile 1 (not selected) in greys, tile 0 (the cursor's) in blues.
  StartInHexPane(kTile + kTile);
  ShowTiles();
  struct Expect {
    int64_t x, y;
    uint8_t back, fore;  // the lower pixel's colour, the upper's
  };
  const Expect greys[] = {
      {0, 0, host::kBrightWhite, host::kBlack}, {2, 0, host::kBrightWhite, host::kWhite},
      {4, 0, host::kBrightWhite, host::kGrey},  {6, 0, host::kBrightWhite, host::kBrightWhite},
      {7, 0, host::kGrey, host::kBrightWhite},  {0, 3, host::kBrightWhite, host::kBrightWhite},
  };
  for (const Expect& e : greys) {
    const host::Cell& cell = Cell(8 + e.x, e.y);
    EXPECT_EQ(cell.ch, U'\u2580') << e.x << "," << e.y;
    EXPECT_EQ(cell.attr, Attr(e.back, e.fore)) << e.x << "," << e.y;
  }
  EXPECT_EQ(Cell(0, 0).attr, Attr(host::kBrightCyan, host::kBlack));
  EXPECT_EQ(Cell(7, 0).attr, Attr(host::kBlue, host::kBrightCyan));
  // Past the file's end nothing is drawn.
  EXPECT_EQ(Cell(16, 0).ch, U' ');
  EXPECT_EQ(Caption("Status"), "Tile at 0x0: 2bpp-gb 8x8, 4 across, start +0");

  // Shown again, the hex pane has its pairs back.
  Send(Event::Alt('i'));
  EXPECT_EQ(PaneRow("Picture2", 0), "F0CC0001000000000000000000000000");
}

TEST_F(TileViewTest, TheGreysOf256ColoursTellSixteenValuesApart) {
  // A 4bpp-gba tile of the values 0 to 7 over 8 to 15, after one of zeros
  // that holds the cursor.
  StartInHexPane(std::string(32, '\0') + std::string("\x10\x32\x54\x76\x98\xBA\xDC\xFE", 8) +
                 std::string(24, '\0'));
  backend.set_colours(256);
  ShowTiles();
  for (int k = 0; k < 3; ++k) {
    Send(Event::Special(KeyName::kF5));
  }
  ASSERT_EQ(state.tiles.format, tiles::Format::k4bppGba);
  // The upper pixel's grey, the lower's: white 231, the ramp 255 down to
  // 232, black 16.
  const std::pair<uint8_t, uint8_t> expected[] = {{231, 243}, {254, 241}, {253, 239}, {251, 238},
                                                  {249, 236}, {248, 234}, {246, 233}, {244, 16}};
  for (int64_t x = 0; x < 8; ++x) {
    const host::Cell& cell = Cell(8 + x, 0);
    EXPECT_EQ(cell.fore256, expected[x].first) << x;
    EXPECT_EQ(cell.back256, expected[x].second) << x;
  }
  EXPECT_EQ(Cell(0, 0).fore256, 0) << "the selected tile keeps its blues";
}

TEST_F(TileViewTest, FewerColoursDrawTwoShadesOrMarks) {
  StartInHexPane(kTile + kTile);
  backend.set_colours(8);
  ShowTiles();
  EXPECT_EQ(Cell(8, 0).attr, Attr(host::kWhite, host::kBlack));
  EXPECT_EQ(Cell(12, 0).attr, Attr(host::kWhite, host::kBlack)) << "value 2 is dark";
  EXPECT_EQ(Cell(10, 0).attr, Attr(host::kWhite, host::kWhite)) << "value 1 is light";
  EXPECT_EQ(Cell(0, 0).attr, Attr(host::kCyan, host::kBlack));
  backend.set_colours(0);
  EXPECT_EQ(PaneRow("Picture2", 0).substr(8, 8), "''..''.,");
  EXPECT_EQ(Cell(15, 0).ch, U',');
  EXPECT_EQ(Cell(9, 1).ch, U'.');
}

TEST_F(TileViewTest, KeysGoByTilesChangeTheFormatAndTheStartAndWriteNothing) {
  const std::string bytes = testing::TempFolderTest::Bytes(600);
  StartInHexPane(bytes);
  ShowTiles();
  Key(KeyName::kRight);
  EXPECT_EQ(state.cursor_offset(), 16);
  Key(KeyName::kDown);
  EXPECT_EQ(state.cursor_offset(), 16 + 4 * 16);
  Key(KeyName::kLeft);
  Key(KeyName::kUp);
  Key(KeyName::kUp);  // no tile before the first: it stays
  EXPECT_EQ(state.cursor_offset(), 0);
  Send(Event::Special(KeyName::kF6));  // 1 across
  Key(KeyName::kDown);
  EXPECT_EQ(state.cursor_offset(), 16);
  Send(Event::Special(KeyName::kF5));
  EXPECT_EQ(Caption("Status"), "Tile at 0x10: 2bpp-nes 8x8, 1 across, start +0");
  Send(Event::Special(KeyName::kF8));
  Send(Event::Special(KeyName::kF8));
  Send(Event::Special(KeyName::kF7));
  EXPECT_EQ(Caption("Status"), "Tile at 0x1: 2bpp-nes 8x8, 1 across, start +1");
  // Typed control keys and PgDn: the page turns, the tiles follow it.
  Send(Event::Key(8));
  Key(KeyName::kPageDown);
  EXPECT_EQ(state.page_number, 1);
  EXPECT_EQ(state.cursor_offset(), 192 + 16);
  EXPECT_EQ(ReadFile("Temp.dat"), bytes);
  // Enter goes to the tile's first byte and shows the hex again.
  Send(Event::Key(13));
  EXPECT_FALSE(state.tiles.shown);
  EXPECT_EQ(state.cursor_offset(), 192 + 1);
  EXPECT_EQ(PaneRow("Picture2", 0).substr(0, 4), "C0\xDB\xDB");
}

TEST_F(TileViewTest, AClosedWorkingCopyShowsNoTilesAndTakesNoKeys) {
  StartInHexPane(kTile);
  answers.AnswerMessages();
  state.working_copy.Close();
  ShowTiles();
  EXPECT_EQ(PaneRow("Picture2", 0), std::string(32, ' '));
  Key(KeyName::kRight);
  Click(kHexPane, 0, 0);
  Send(Event::Key('A'));
  EXPECT_EQ(answers.messages().back(), "No tile holds the cursor");
  EXPECT_FALSE(backend.fatal_message());
}

TEST_F(TileViewTest, GlyphsOf16x16AreTheirFourTilesAndCountAsOneCode) {
  // Two 16x16 glyphs whose 8x8 tiles are each of one value: 0, 1, 2, 3.
  std::string glyph;
  for (int value = 0; value < 4; ++value) {
    for (int row = 0; row < 8; ++row) {
      glyph += static_cast<char>((value & 1) != 0 ? 0xFF : 0);
      glyph += static_cast<char>((value & 2) != 0 ? 0xFF : 0);
    }
  }
  StartInHexPane(glyph + glyph);
  ShowTiles();
  Send(Event::Special(KeyName::kF9));
  Send(Event::Special(KeyName::kF9));
  EXPECT_EQ(Caption("Status"), "Tile at 0x0: 2bpp-gb 16x16, 2 across, start +0");
  // The second glyph, not selected: top-left white, top-right light grey,
  // bottom-left dark grey, bottom-right black.
  EXPECT_EQ(Cell(16, 0).attr, Attr(host::kBrightWhite, host::kBrightWhite));
  EXPECT_EQ(Cell(31, 3).attr, Attr(host::kWhite, host::kWhite));
  EXPECT_EQ(Cell(16, 4).attr, Attr(host::kGrey, host::kGrey));
  EXPECT_EQ(Cell(31, 7).attr, Attr(host::kBlack, host::kBlack));
  EXPECT_EQ(Cell(0, 8).ch, U' ') << "one row of glyphs";
  Key(KeyName::kRight);
  EXPECT_EQ(state.cursor_offset(), 64);
  Click(kHexPane, 3, 6);
  EXPECT_EQ(state.cursor_offset(), 0);
  answers.AnswerInput("font.tbl");
  answers.AnswerInput("10");
  backend.Type("AB");
  Run();
  EXPECT_EQ(ReadFile("font.tbl"), "10=A\n11=B\n");
  Send(Event::Special(KeyName::kF6));
  EXPECT_EQ(Caption("Status"), "Tile 11 at 0x40: 2bpp-gb 16x16, 1 across, start +0");
  Send(Event::Special(KeyName::kF6));
  // Back to 8x8: the columns stay, and the codes count 8x8 tiles from the
  // tile given a code.
  Send(Event::Special(KeyName::kF9));
  EXPECT_EQ(Caption("Status"), "Tile 14 at 0x40: 2bpp-gb 8x8, 2 across, start +0");
}

TEST_F(TileViewTest, APressPicksTheTileUnderIt) {
  StartInHexPane(testing::TempFolderTest::Bytes(600));
  ShowTiles();
  Click(kHexPane, 17, 5);  // the third tile of the second row
  EXPECT_EQ(state.cursor_offset(), (4 + 2) * 16);
  Send(Event::Special(KeyName::kF5));  // 2bpp-nes: 16 bytes a tile as well
  Send(Event::Special(KeyName::kF5));  // 4bpp-snes: 32
  Click(kHexPane, 0, 0);
  EXPECT_EQ(state.cursor_offset(), 0);
  Click(kHexPane, 8, 4);
  EXPECT_EQ(state.cursor_offset(), 5 * 32);
}

class FontTableTest : public TileViewTest {
 protected:
  // Tiles 0 to 3 of a font, then the text "BAD" in codes from 20.
  void StartWithFont() { StartInHexPane(std::string(64, '\x11') + "\x21\x20\x23"); }
  void Type(const std::string& text) {
    backend.Type(text);
    Run();
  }
};

TEST_F(FontTableTest, TypedCharactersMakeATableThatTheTextPaneReads) {
  StartWithFont();
  ShowTiles();
  answers.AnswerInput("font.tbl");
  answers.AnswerInput("0x20");
  Type("AB");
  Key(KeyName::kRight);
  Type("D");
  EXPECT_EQ(ReadFile("font.tbl"), "20=A\n21=B\n23=D\n");
  EXPECT_EQ(state.table_name, "font.tbl");
  EXPECT_EQ(Caption("Status"), "23=D in font.tbl");
  EXPECT_EQ(state.cursor_offset(), 64);
  EXPECT_EQ(ReadFile("Temp.dat").substr(64), "\x21\x20\x23");
  Click(kHexPane, 0, 0);
  EXPECT_EQ(PaneRow("Picture3", 4).substr(0, 3), "BAD");

  // A code already there is replaced after a question: No keeps it.
  answers.AnswerAsk(false);
  Type("a");
  EXPECT_EQ(answers.asked().back(), "20 is \"A\" in font.tbl. Make it \"a\"?");
  EXPECT_EQ(ReadFile("font.tbl"), "20=A\n21=B\n23=D\n");
  answers.AnswerAsk(true);
  Type("a");
  EXPECT_EQ(ReadFile("font.tbl"), "20=a\n21=B\n23=D\n");
  EXPECT_EQ(PaneRow("Picture3", 4).substr(0, 3), "BaD");
}

TEST_F(FontTableTest, AnExistingTableKeepsItsLinesAndA256FieldOneBecomesLines) {
  StartWithFont();
  WriteFile("lines.tbl", "# mine\r\n21=b\r\n00=<end>");
  ShowTiles();
  answers.AnswerInput("lines.tbl");
  answers.AnswerInput("20");
  answers.AnswerAsk(true);
  Type("AB");
  EXPECT_EQ(ReadFile("lines.tbl"), "# mine\r\n21=B\r\n00=<end>\n20=A\n");

  std::string fields;
  for (int code = 0; code < 256; ++code) {
    fields += code == 0x41 ? "A\r\n" : code == 0x84 ? "\x84\r\n" : "\r\n";
  }
  WriteFile("fields.tbl", fields);
  state.tiles.font.reset();
  Click(kHexPane, 0, 0);
  answers.AnswerInput("fields.tbl");
  answers.AnswerInput("$22");
  Type("Z");
  EXPECT_EQ(ReadFile("fields.tbl"), "41=A\n84=\xC3\xA4\n22=Z\n");
}

TEST_F(FontTableTest, NothingIsWrittenWithoutANameOrACode) {
  StartWithFont();
  ShowTiles();
  answers.AnswerMessages();
  answers.AnswerInput("");
  Type("A");
  answers.AnswerInput("font.tbl");
  answers.AnswerInput("XYZZY");
  Type("A");
  EXPECT_EQ(answers.messages().back(), "A code is 1 to 4 hex digits");
  std::filesystem::create_directory("folder.tbl");
  answers.AnswerInput("folder.tbl");
  Type("A");
  // Nor over the file being edited.
  answers.AnswerInput("./Temp.dat");
  Type("A");
  EXPECT_EQ(answers.messages().back(), "./Temp.dat is the working copy:\rno table made.");
  EXPECT_EQ(ReadFile("Temp.dat"), std::string(64, '\x11') + "\x21\x20\x23");
  EXPECT_FALSE(std::filesystem::exists("font.tbl"));
  EXPECT_EQ(state.cursor_offset(), 0);
  // A tile before the one given a code has none.
  Key(KeyName::kRight);
  answers.AnswerInput("font.tbl");
  answers.AnswerInput("20");
  Type("B");
  Click(kHexPane, 0, 0);
  Type("A");
  EXPECT_EQ(answers.messages().back(),
            "This tile is before the one whose code was given (20 at 0x10)");
  EXPECT_EQ(ReadFile("font.tbl"), "20=B\n");
}

TEST(FontTable, KeysAndLines) {
  EXPECT_EQ(CodeKey(0x0A), "0A");
  EXPECT_EQ(CodeKey(0x100), "0100");
  EXPECT_EQ(CodeKey(0xFFFF), "FFFF");
  EXPECT_EQ(EntryOf("0a=x\n41=A\r\n", "0A"), "x");
  EXPECT_EQ(EntryOf("0a=x\n41=A\r\n", "41"), "A");
  EXPECT_EQ(EntryOf("4100=A\n", "41"), std::nullopt) << "a longer key is another code";
  EXPECT_EQ(WithEntry("", "41", "A"), "41=A\n");
  EXPECT_EQ(WithEntry("41=A", "42", "B"), "41=A\n42=B\n");
  EXPECT_EQ(WithEntry("41=A\r\n42=B\r\n", "41", "a"), "41=a\r\n42=B\r\n");
}

// The shipped demo: the font found in the tile view, and the table typed from
// its glyphs reads the file's line of text.
TEST_F(TileViewTest, TheDemosFontMakesTheTableOfItsText) {
  StartInHexPane(testing::SourceFile("tables/font.dat"));
  ShowTiles();
  Key(KeyName::kRight);  // past the header, to the blank
  answers.AnswerInput("demo.tbl");
  answers.AnswerInput("00");
  backend.Type(" ABCDEFGHIJKLMNOPQRSTUVWXYZ!.,?'");
  Run();
  Send(Event::Key(27));
  EXPECT_FALSE(state.tiles.shown);
  EXPECT_EQ(state.cursor_offset(), 0x210) << "on the text's first byte";
  EXPECT_EQ(PaneRow("Picture3", 9).substr(0, 16), "\xDBHE DRAGON SLEEP");
  EXPECT_EQ(PaneRow("Picture3", 10).substr(0, 16), "S. WAKE IT, IF Y");
  EXPECT_EQ(PaneRow("Picture3", 11).substr(0, 8), "OU DARE!");
}

}  // namespace
}  // namespace tavro::editor
