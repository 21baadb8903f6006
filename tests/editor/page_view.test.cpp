/*
 * Checks how one page of the working copy, 192 bytes in 12 rows of 16, appears in the offset, hex
 * and text panes. A test writes Temp.dat, starts the window and turns pages through the scroll
 * bar, whose change handler sets the page number and the offset caption. What it checks is read
 * back from the screen cells, the captions or the shared state. Later tests count file reads and
 * decodes, and compare the tokens of single pages with a decode of the whole copy. Keys that a
 * message box will need must be queued before the step that opens it.
 */
#include "editor/page_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>

#include "editor/cursor.h"
#include "editor/file_commands.h"
#include "support/app_fixture.h"
#include "support/bytes.h"
#include "support/printers.h"
#include "support/read_log.h"
#include "table/table_file.h"

namespace tavro::editor {
namespace {

using view::OffsetText;
using view::RowOffsetText;

using host::Event;
using host::KeyName;

class PageViewTest : public testing::AppTest {
 protected:
  // Sets the bar and not state.page_number, so that the change handler runs as it does for a user.
  void ShowPage(int64_t page) { form.scroll_bar("VScroll1").SetValue(page); }
};

TEST(RowOffsetText, StaysTruthfulPastItsCells) {
  struct Case {
    int64_t offset;
    std::string text;
  };
  // Seven digits and a blank are used up to FFFFFF0, and eight digits fill the cells up to
  // FFFFFFF0. Beyond that a mark (AE) stands for the digits cut off on the left: 123456789A0 keeps
  // only 56789A0. The mark is a literal of its own because a hex escape would swallow the digits
  // after it.
  const Case cases[] = {
      {0, "0000000 "},
      {0xB0, "00000B0 "},
      {0x5FFFF0, "05FFFF0 "},
      {0xFFFFFF0, "FFFFFF0 "},
      {0x10000000, "10000000"},
      {0xFFFFFFF0, "FFFFFFF0"},
      {0x100000000,
       "\xAE"
       "0000000"},
      {0x123456789A0,
       "\xAE"
       "56789A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RowOffsetText(c.offset), c.text) << c.offset;
  }
}

TEST(OffsetText, IsPlainDecimalForAnySize) {
  // The text is page * 192 + index behind one blank: page 1, index 35 gives 227.
  EXPECT_EQ(OffsetText(0, 0), " 0");
  EXPECT_EQ(OffsetText(1, 35), " 227");
  EXPECT_EQ(OffsetText(100000, 191), " 19200191");
  // 2^40 * 192 + 5 needs far more than 32 bits, so a narrower step in the arithmetic would show
  // here.
  EXPECT_EQ(OffsetText(int64_t{1} << 40, 5), " 211106232532997");
}

TEST_F(PageViewTest, ShortFileShowsZerosPastTheEnd) {
  // The 20 bytes count up from 41 to 54, so row 1 holds four real bytes and twelve places past the
  // end, which show as 00.
  StartWith(Bytes(20, 0x41));
  EXPECT_EQ(PaneRow("Picture2", 0), "4142434445464748494A4B4C4D4E4F50");
  EXPECT_EQ(PaneRow("Picture2", 1), "51525354" + std::string(24, '0'));
  EXPECT_EQ(PaneRow("Picture3", 0), "ABCDEFGHIJKLMNOP" + std::string(16, ' '));
  // The built-in table has no text for byte 0.
  EXPECT_EQ(PaneRow("Picture3", 1), "QRST............" + std::string(16, ' '));
  for (int64_t r = 2; r < 12; ++r) {
    EXPECT_EQ(PaneRow("Picture2", r), std::string(32, '0')) << r;
  }
  const char* offsets[] = {"0000000 ", "0000010 ", "0000020 ", "0000030 ", "0000040 ", "0000050 ",
                           "0000060 ", "0000070 ", "0000080 ", "0000090 ", "00000A0 ", "00000B0 "};
  // The offset pane numbers all twelve rows, even those that hold no byte of the file.
  for (int64_t r = 0; r < 12; ++r) {
    EXPECT_EQ(PaneRow("Picture1", r), offsets[r]);
  }
}

TEST_F(PageViewTest, ScrollRangeFollowsTheLength) {
  struct Case {
    size_t length;
    int64_t max;
  };
  // The last page is length / 192 rounded down. At exactly 192 bytes that gives page 1, an empty
  // page just past the data.
  const Case cases[] = {{1, 0}, {191, 0}, {192, 1}, {193, 1}, {384, 2}};
  for (const auto& c : cases) {
    // The fixture is torn down and set up again by hand for each length. The first TearDown here
    // pairs with the SetUp the framework ran, and the framework's final TearDown pairs with the
    // last SetUp in the loop.
    testing::AppTest::TearDown();
    testing::AppTest::SetUp();
    // A backend, form and state local to the loop are used, since the fixture's own members live
    // as long as the whole test. They are declared in order of dependence and so destroyed in
    // reverse.
    host::HeadlessBackend b;
    host::Form f(b);
    State s(f);
    WriteFile("Temp.dat", Bytes(c.length));
    app::BuildWindow(f, s);
    f.Start();
    EXPECT_EQ(f.scroll_bar("VScroll1").max(), c.max) << c.length;
    EXPECT_TRUE(s.working_copy.is_open());
  }
}

TEST_F(PageViewTest, EmptyWorkingCopyIsFileNotFoundAndDrawsNothing) {
  EXPECT_FALSE(std::filesystem::exists("Temp.dat"));
  // Answers the File not found box. Without a queued key, Start would throw InputExhausted.
  backend.Enter();
  Start();
  EXPECT_TRUE(std::filesystem::exists("Temp.dat")) << "created empty";
  EXPECT_FALSE(state.working_copy.is_open());
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 0);
  EXPECT_EQ(PaneRow("Picture1", 0), std::string(8, ' '));
  // With no working copy, a click on the offset pane and a redraw do nothing.
  Click(kOffsetPane, 1, 1);
  EXPECT_TRUE(form.running());
  EXPECT_EQ(PaneRow("Picture2", 0), std::string(32, ' '));
}

TEST_F(PageViewTest, LoadHandlerMessageComesBeforeTheWindow) {
  // The box waits for a key: look at what was presented while it did.
  EXPECT_THROW(Start(), host::InputExhausted);
  const std::string shown = backend.screen().ToString();
  EXPECT_NE(shown.find("File not found"), std::string::npos);
  EXPECT_EQ(shown.find("Tavro 2 "), std::string::npos) << "the window is not shown yet";
}

TEST_F(PageViewTest, PagesShowTheirOffsets) {
  // 32768 full pages are 600000 hex bytes, so page 32767 starts at 600000 - C0 = 5FFF40 and its
  // last row at 5FFFF0.
  StartWith(std::string(32768 * 192, 'x'));
  ShowPage(1);
  EXPECT_EQ(PaneRow("Picture1", 0), "00000C0 ");
  EXPECT_EQ(PaneRow("Picture1", 11), "0000170 ");
  ShowPage(32767);
  EXPECT_EQ(PaneRow("Picture1", 0), "05FFF40 ");
  EXPECT_EQ(PaneRow("Picture1", 11), "05FFFF0 ");
}

TEST_F(PageViewTest, HugeSparseFilePagesToItsEnd) {
  WriteFile("Temp.dat", "");
  const int64_t length = int64_t{8} << 30;
  // Growing the file by truncate leaves a hole, so 8 GiB of length takes up next to no disk space.
  ASSERT_EQ(truncate("Temp.dat", length), 0);
  {
    base::BinaryFile f;
    f.Open("Temp.dat");
    const uint8_t last = 0x5A;
    f.WriteAt(length, std::span(&last, 1));
  }
  Start();
  host::ScrollBar& bar = form.scroll_bar("VScroll1");
  EXPECT_EQ(bar.max(), length / 192);
  bar.SetValue(bar.max());
  // 8 GiB = 192 * 44739242 + 128: the last byte is at row 7, column 15.
  EXPECT_EQ(PaneRow("Picture2", 7), std::string(30, '0') + "5A");
  EXPECT_EQ(PaneRow("Picture1", 0),
            "\xAE"
            "FFFFF80");
  // The cursor is at index 0, so the caption is the page's first offset: 44739242 * 192 =
  // 8589934464.
  EXPECT_EQ(Caption("Offset"), " 8589934464");
  // The caption outgrows its eight cells into the free cells on its right.
  EXPECT_EQ(Text(35, 19, 12), " 8589934464 ");
}

TEST_F(PageViewTest, LongFileNameShowsItsEndBehindAMark) {
  StartWith("x");
  // The name has 30 cells: one for the mark and 29 for the end of the path.
  state.filename_caption = "/home/someone/translations/game/rom/chapter-one.bin";
  EXPECT_EQ(Text(13, 18, 30),
            "\xAE"
            "ions/game/rom/chapter-one.bin");
  EXPECT_EQ(Text(43, 18, 2), "  ") << "the free cells stay free";
}

TEST_F(PageViewTest, LastPageOfAMultipleOf192IsEmpty) {
  // 384 = 2 * 192, so page 2 begins at offset 384 (180 hex), one past the last byte.
  StartWith(Bytes(384, 1));
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 2);
  ShowPage(2);
  EXPECT_EQ(PaneRow("Picture1", 0), "0000180 ");
  EXPECT_EQ(PaneRow("Picture2", 0), "\xDB\xDB" + std::string(30, '0')) << "the cursor's byte";
  for (int64_t r = 1; r < 12; ++r) {
    EXPECT_EQ(PaneRow("Picture2", r), std::string(32, '0'));
  }
}

TEST_F(PageViewTest, ScrollBarChangeShowsThePageAndTheOffset) {
  StartWith(std::string(192 * 5, 'a'));
  state.cursor_index = 7;
  ShowPage(3);
  EXPECT_EQ(state.page_number, 3);
  EXPECT_EQ(PaneRow("Picture1", 0), "0000240 ");
  // 3 * 192 + 7 = 583: turning the page leaves the cursor's index in the page alone.
  EXPECT_EQ(Caption("Offset"), " 583");
  EXPECT_EQ(state.cursor_index, 7);
}

TEST_F(PageViewTest, JoiningRulesInTheTextPane) {
  StartWith(std::string(16, '\0'));
  // An empty table replaces the built-in one, so a byte without an entry, such as 01, shows as a
  // dot.
  state.table = table::TranslationTable();
  state.table.SetEntry(0x10, "ka");
  state.table.SetEntry(0x11, "<small tsu>");
  state.table.SetEntry(0x20, "ki");
  state.table.SetEntry(0x21, "<small ya>");
  state.table.SetEntry(0x22, "<small yu>");
  state.table.SetEntry(0x23, "<small yo>");
  state.table.SetEntry(0x30, "i");
  state.table.SetEntry(0x31, "KI");
  state.table.SetEntry(0x32, "<SMALL TSU>");
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // A small tsu turns into the first character of the entry after it, so ka gives kka. A small ya,
  // yu or yo replaces the last character of the entry before it: ki gives kya, and i alone gives
  // ya. Case does not matter in the small names. Joining happens only inside a pair of bytes that
  // starts at an even place, which is why the last case stays apart.
  const Case cases[] = {
      {"\x11\x10", "kka"},
      {"\x10\x11", "ka<small tsu>"},
      {"\x20\x21", "kya"},
      {"\x20\x22", "kyu"},
      {"\x20\x23", "kyo"},
      {"\x21\x20", "<small ya>ki"},
      {"\x11\x11", "<<small tsu>"},
      {"\x11\x01", ".."},
      {"\x01\x21", ".<small ya>"},
      {"\x30\x21", "ya"},
      {"\x31\x21", "Kya"},
      {"\x32\x10", "kka"},
      {std::string("\x01\x20\x21\x01", 4), ".ki<small ya>."},  // two pairs: not joined
  };
  for (const auto& c : cases) {
    std::string row = c.bytes + std::string(16 - c.bytes.size(), '\x01');
    // Written straight to the working copy, with no page turn, so the pane has to pick up the new
    // bytes by itself.
    state.working_copy.WriteAt(0, std::span(reinterpret_cast<const uint8_t*>(row.data()), 16));
    std::string expected = c.shown + std::string(16 - c.bytes.size(), '.');
    expected.resize(32, ' ');
    EXPECT_EQ(PaneRow("Picture3", 0), expected.substr(0, 32)) << c.shown;
  }
}

TEST_F(PageViewTest, TabsAndLineEndsInEntriesActWhenPrinted) {
  StartWith(std::string("\x01\x02\x03\x03", 4) + std::string(12, '\x03'));
  state.table = table::TranslationTable();
  state.table.SetEntry(1, "a\tb");
  state.table.SetEntry(2, "c\rd");
  state.table.SetEntry(3, "e");
  // The tab moves b to column 8. The line end in the second entry sends d, and the fourteen e
  // after it, to the next row.
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 10), "a       bc");
  EXPECT_EQ(PaneRow("Picture3", 1).substr(0, 16), "d" + std::string(14, 'e') + " ");
}

TEST_F(PageViewTest, ReopeningAShorterCopyPullsThePageDown) {
  StartWith(std::string(192 * 10, 'a'));
  ShowPage(5);
  state.cursor_index = 3;
  WriteFile("Temp.dat", std::string(192 * 2 + 10, 'b'));
  ASSERT_TRUE(editor::OpenWorkingCopy(state));
  // The new copy has 394 bytes, and 394 / 192 = 2 is its last page. The cursor's index 3 stays,
  // giving offset 2 * 192 + 3 = 387.
  EXPECT_EQ(state.page_number, 2);
  EXPECT_EQ(Caption("Offset"), " 387");
  EXPECT_EQ(form.scroll_bar("VScroll1").value(), 2) << "as the screen shows it";
  EXPECT_EQ(PaneRow("Picture2", 0).substr(0, 4), "6262");
}

TEST_F(PageViewTest, ReopeningALongerCopyKeepsThePage) {
  StartWith(std::string(192 * 10, 'a'));
  ShowPage(5);
  // A made-up value: page 5 really starts at 960. If reopening ran the change handler although the
  // page stays, the caption would lose 1234.
  state.offset_shown = 1234;
  WriteFile("Temp.dat", std::string(192 * 20, 'b'));
  ASSERT_TRUE(editor::OpenWorkingCopy(state));
  EXPECT_EQ(state.page_number, 5);
  EXPECT_EQ(Caption("Offset"), " 1234");
}

// Each way to turn the page reads the new page once, with what follows it
// that a token at its end may take: the render step draws it from what the
// scroll bar's change handler set, and nothing reads it a second time.
TEST_F(PageViewTest, EveryPageTurnReadsThePageOnce) {
  std::string bytes(192 * 10, 'a');
  bytes[1500] = 'Z';  // page 7
  bytes[1600] = 'Z';  // page 8
  StartWith(bytes);
  testing::ReadLog log;
  // A page is recognised in the log by the offset of its first byte.
  const auto page_reads = [&](int64_t page) { return log.CountFrom(page * 192); };

  backend.Push(Event::Alt('g'));
  backend.Answer("500");
  Run();
  EXPECT_EQ(state.page_number, 2);
  EXPECT_EQ(page_reads(2), 1) << "Alt+G";

  Send(Event::MouseDown(79, 18));  // the scroll bar's down arrow
  Send(Event::MouseUp(79, 18));
  EXPECT_EQ(state.page_number, 3);
  EXPECT_EQ(page_reads(3), 1) << "scroll bar step";

  backend.Push(Event::Alt('e'));
  backend.Push(Event::Key('f'));
  backend.Answer("Z");
  Run();
  EXPECT_EQ(state.page_number, 7);
  EXPECT_EQ(page_reads(7), 1) << "Find on another page";

  // Cleared so that whatever Find read at the start of page 8 is not counted against F3.
  log.Clear();
  backend.Push(Event::Special(host::KeyName::kF3));
  Run();
  EXPECT_EQ(state.page_number, 8);
  EXPECT_EQ(page_reads(8), 1) << "Find next on another page";

  log.Clear();
  backend.Push(Event::Alt('g'));
  // 1540 = 8 * 192 + 4, on the page already shown.
  backend.Answer("1540");
  Run();
  EXPECT_EQ(page_reads(8), 0) << "Alt+G on the page shown: it is in hand";

  // Open of a shorter file pulls the scroll bar's value down to its last
  // page; that page is drawn once, by the change handler.
  WriteFile("short.bin", std::string(192 * 2 + 10, 'b'));
  // Page 2 was read once already for the first Alt+G, so its count has to start again from zero.
  log.Clear();
  OpenNamed("short.bin");
  Run();
  EXPECT_EQ(state.page_number, 2);
  EXPECT_EQ(page_reads(2), 1) << "Open of a shorter file";
}

// A cursor key, a typed byte, a page turn, Find and F3 each read the page
// shown at most once and decode it at most once, through either table format.
class StepCostTest : public PageViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StepCostTest, EveryStepReadsAndDecodesThePageAtMostOnce) {
  std::string bytes(192 * 10, 'a');
  bytes[1500] = 'Z';  // page 7
  bytes[1600] = 'Z';  // page 8
  WriteFile("lines.tbl", "61=a\n5A=Z\n7A=z\n");
  // The table is named before StartWith because it is loaded as the window starts.
  if (GetParam()) {
    state.startup_table = "lines.tbl";
  }
  StartWith(bytes);
  ASSERT_EQ(state.table.is_line_format(), GetParam());
  Focus("Picture3");
  testing::ReadLog log;
  struct Step {
    const char* what;
    std::vector<Event> keys;
  };
  const Step steps[] = {
      {"cursor key", {Event::Special(KeyName::kRight)}},
      {"typed byte", {Event::Key('z')}},
      {"page turn", {Event::Special(KeyName::kPageDown)}},
      {"Find", {Event::Alt('e'), Event::Key('f'), Event::Key('Z'), Event::Key(13)}},
      {"F3", {Event::Special(KeyName::kF3)}},
  };
  for (const Step& step : steps) {
    log.Clear();
    // loads() is a running total, so the difference across the step is what counts.
    const int64_t decodes = state.pages.loads();
    for (const Event& e : step.keys) {
      backend.Push(e);
    }
    Run();
    // page_start() is taken after the step has run, so this counts reads of the page the step
    // ended on.
    EXPECT_LE(log.CountFrom(state.page_start()), 1) << step.what;
    EXPECT_LE(state.pages.loads() - decodes, 1) << step.what;
  }
  // The limits above would also hold if the keys did nothing. Ending on page 8 shows that Find and
  // F3 really moved.
  EXPECT_EQ(state.page_number, 8) << "F3 found the second Z";
}

INSTANTIATE_TEST_SUITE_P(BothTableFormats, StepCostTest, ::testing::Bool());

// Every page, in any order and after typing, holds the tokens a decode of
// the whole working copy from its first byte gives: those that begin on the
// page, and before them the one begun on the page before that holds its
// first byte. Tables with long keys and linked entries, over random bytes.
TEST_F(PageViewTest, PagesReadAsTheDecodeFromTheStart) {
  // A fixed seed gives the same tables and bytes on each run, so a failure can be repeated.
  std::mt19937 random(31);
  for (int round = 0; round < 12; ++round) {
    std::string table;
    std::set<std::string> keys;
    // The set drops duplicate keys, so this draws until there are twelve different ones.
    while (keys.size() < 12) {
      std::string key;
      for (size_t k = 0, length = 1 + random() % 5; k < length; ++k) {
        key += "ABC"[random() % 3];
      }
      keys.insert(key);
    }
    int e = 0;
    for (const std::string& key : keys) {
      // The fifth and tenth keys in sorted order become linked entries: AB would give $4142=L,2 in
      // place of 4142=x.
      const bool linked = ++e % 5 == 0;
      table += (linked ? "$" : "") + testing::HexOf(key) + (linked ? "=L,2\n" : "=x\n");
    }
    // Six full pages and up to 191 bytes more make page 6 the last one, so the random pages 0 to 6
    // below all exist.
    std::string bytes(192 * 6 + random() % 192, 'A');
    for (char& b : bytes) {
      b = static_cast<char>(0x41 + random() % 3);
    }
    WriteFile("ASCII.TBL", table);
    WriteFile("Temp.dat", bytes);
    if (round == 0) {
      Start();
    } else {
      // Later rounds swap the table and the copy under the running window, so nothing kept from
      // the round before may show through.
      state.table = table::LoadTableFile("ASCII.TBL");
      state.working_copy.Open();
      CoverWorkingCopy(state);
    }
    for (int step = 0; step < 20; ++step) {
      if (step % 7 == 6) {
        state.cursor_index = static_cast<int64_t>(random() % 192);
        // Steps 6 and 13 type a hex digit, A to C, at a random place on the page shown before the
        // page is turned.
        TypeInHexPane(state, 'A' + static_cast<char>(random() % 3));
      }
      ShowPage(static_cast<int64_t>(random() % 7));
      // The copy is read back afresh because typing has changed it since bytes was written.
      std::string now(bytes.size(), '\0');
      state.working_copy.ReadAt(0, std::span(reinterpret_cast<uint8_t*>(now.data()), now.size()));
      view::Tokens whole;
      view::Decode(state.table, std::span(reinterpret_cast<const uint8_t*>(now.data()), now.size()),
                   0, std::ssize(now), view::DataEnd::kHere, whole);
      const ShownPage& page = CurrentPage(state);
      std::vector<int64_t> expected;
      for (const view::Token& t : whole.list()) {
        // Keeps tokens that overlap the page. For page 1, which starts at 192, a token at 190 of
        // length 3 covers byte 192 and belongs; one at 189 of length 3 ends just before it and
        // does not.
        if (t.offset + t.length > page.key.first && t.offset < page.key.first + 192) {
          expected.push_back(t.offset);
        }
      }
      std::vector<int64_t> shown;
      for (const view::Token& t : page.text.tokens.list()) {
        shown.push_back(t.offset);
      }
      ASSERT_EQ(shown, expected) << table << "page " << state.page_number;
    }
  }
}

TEST_F(PageViewTest, PlantedLinkAsWorkingCopyIsRefused) {
  WriteFile("other.bin", "precious");
  // Temp.dat is a link to another file, so opening it for writing would put typed bytes into that
  // file.
  std::filesystem::create_symlink("other.bin", "Temp.dat");
  backend.Enter();
  Start();
  EXPECT_FALSE(state.working_copy.is_open());
  // Typing anywhere writes nothing into the link's target.
  Press(kTextPane, 0, 0);
  Send(Event::Key('X'));
  EXPECT_EQ(ReadFile("other.bin"), "precious");
}

}  // namespace
}  // namespace tavro::editor
