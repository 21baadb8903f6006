#include "editor/relative_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "editor/navigation.h"
#include "search/scanner.h"
#include "support/app_fixture.h"
#include "support/picture_rows.h"
#include "support/printers.h"

namespace tavro::editor {
namespace {

using host::Event;
using host::KeyName;

// "HELLO" in an alphabet whose A is 0x20 ("'$++."), and in 16-bit little
// endian units whose A is 0x8120.
const std::string kHello = "\x27\x24\x2B\x2B\x2E";
const std::string kHello16 = std::string("\x27\x81\x24\x81\x2B\x81\x2B\x81\x2E\x81", 10);
// The working copies' length, unless a test says otherwise.
constexpr size_t kThreePages = 3 * 192;

class RelativeSearchTest : public testing::AppTest {
 protected:
  // Translation > Relative search, answered with the word and the unit;
  // `keys` go to the boxes that follow.
  void Search(const std::string& word,
              const std::string& unit,
              const std::vector<Event>& keys = {}) {
    Choose('t', 'r');
    backend.Answer(word);
    backend.Answer(unit);
    for (const Event& key : keys) {
      backend.Push(key);
    }
    backend.Record();
    Run();
  }
  int64_t Offset() const { return state.page_number * 192 + state.cursor_index; }
};

const Event kEnter = Event::Key(13);
const Event kEsc = Event::Key(27);
const Event kDown = Event::Special(KeyName::kDown);

TEST_F(RelativeSearchTest, ListsTheHitsFromThePageShownAndEnterGoesToOne) {
  StartWith(Filled(kThreePages, '\x01', {{10, kHello}, {400, kHello}, {500, kHello16}}));
  Search("HELLO", "", {kDown, kEnter});
  EXPECT_TRUE(backend.Showed(" 2 hits of HELLO ")) << "the 16-bit word is not an 8-bit hit";
  EXPECT_TRUE(backend.Showed("0xA A=20"));
  EXPECT_TRUE(backend.Showed("0x190 A=20"));
  EXPECT_TRUE(backend.Showed("Enter: go to  T: make a table  Esc"));
  EXPECT_EQ(Offset(), 400);
  EXPECT_EQ(state.page_number, 2);
  EXPECT_EQ(form.scroll_bar("VScroll1").value(), 2);
  EXPECT_EQ(Caption("Offset"), " 400");
  EXPECT_EQ(backend.queued(), 0u);

  // From page 2 on, the first hit is not in the scan; lower case and a
  // wildcard find the same letters.
  Search("h?llo", "8", {kEnter});
  EXPECT_TRUE(backend.Showed(" 1 hit of h?llo "));
  EXPECT_TRUE(backend.Showed("0x190 a=20"));
  EXPECT_FALSE(backend.Showed("0xA a=20"));
  EXPECT_EQ(Offset(), 400);

  Search("HELLO", " 16le ", {kEnter});
  EXPECT_TRUE(backend.Showed("0x1F4 A=2081"));
  EXPECT_EQ(Offset(), 500);
  EXPECT_EQ(backend.queued(), 0u);
}

TEST_F(RelativeSearchTest, WhatEndsTheCommandChangesNothing) {
  StartWith(Filled(kThreePages, '\x01', {{10, kHello}}));
  editor::PlaceCursor(state, 100);
  const std::string table_caption = Caption("ASCIITable");
  struct Case {
    const char* what;
    std::string word, unit;
    std::vector<Event> keys;
    const char* told;  // nullptr: no box at all
  };
  const Case cases[] = {
      {"Esc in the list", "HELLO", "", {kDown, kEsc}, nullptr},
      {"no hit", "WORLD", "", {kEnter}, "NOT FOUND!"},
      {"no hit in these units", "HELLO", "16be", {kEnter}, "NOT FOUND!"},
      {"one letter", "A?", "", {kEnter}, "two different letters"},
      {"not a letter", "HELL0", "", {kEnter}, "'0' is not a letter"},
      {"a bad unit", "HELLO", "32", {kEnter}, "The unit is 8, 16le or 16be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Search(c.word, c.unit, c.keys);
    if (c.told != nullptr) {
      EXPECT_TRUE(backend.Showed(c.told));
    }
    EXPECT_EQ(Offset(), 100);
    EXPECT_EQ(Caption("Offset"), " 100");
    EXPECT_EQ(Caption("ASCIITable"), table_caption);
    EXPECT_EQ(backend.queued(), 0u);
  }
  // Cancelling the word box asks nothing more.
  Choose('t', 'r');
  backend.Escape();
  Run();
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_EQ(Offset(), 100);
}

TEST_F(RelativeSearchTest, TMakesTheTableLoadsItAndGoesToTheHit) {
  StartWith(Filled(kThreePages, '\x01', {{10, kHello}, {300, kHello}}));
  Search("HELLO", "", {kDown, Event::Key('t'), kEnter});
  const std::string made = ReadFile("relative.tbl");
  EXPECT_EQ(made.substr(0, made.find('\n', made.find('\n') + 1) + 1),
            "# Made by relative search from the hit at 0x12C\n20=A\n");
  EXPECT_EQ(Caption("ASCIITable"), "relative.tbl");
  EXPECT_EQ(state.table.Entry(0x27), "H");
  EXPECT_EQ(Offset(), 300);
  // 300 is row 6, column 12 of page 1: the word runs into the next row.
  // A click on the offset pane draws the page without the cursor marks.
  Click(kOffsetPane, 0, 0);
  EXPECT_EQ(PaneRow("Picture3", 6).substr(12, 4), "HELL") << PaneRow("Picture3", 6);
  EXPECT_EQ(PaneRow("Picture3", 7).substr(0, 1), "O") << PaneRow("Picture3", 7);

  // Made again under the same name from page 0: asked, then replaced.
  editor::PlaceCursor(state, 0);
  Search("HELLO", "", {Event::Key('t'), kEnter, Event::Key('y')});
  EXPECT_TRUE(backend.Showed("relative.tbl exists. Replace it?"));
  EXPECT_NE(ReadFile("relative.tbl").find("at 0xA\n"), std::string::npos);
  EXPECT_EQ(Offset(), 10);
  EXPECT_EQ(backend.queued(), 0u);
}

// The table is never written over the working copy it was found in.
TEST_F(RelativeSearchTest, NoTableOverTheWorkingCopy) {
  StartWith(Filled(kThreePages, '\x01', {{10, kHello}}));
  const std::string before = ReadFile("Temp.dat");
  const std::string table_caption = Caption("ASCIITable");
  Choose('t', 'r');
  backend.Answer("HELLO");
  backend.Answer("");
  backend.Push(Event::Key('t'));
  backend.Type(std::string(12, '\b'));  // the name offered, erased
  backend.Answer("./Temp.dat");
  backend.Record();
  backend.Enter();   // the box that says why not
  backend.Escape();  // the list of hits
  Run();
  EXPECT_TRUE(backend.Showed("./Temp.dat is the working copy:"));
  EXPECT_TRUE(backend.Showed("no table made."));
  EXPECT_EQ(ReadFile("Temp.dat"), before);
  EXPECT_EQ(Caption("ASCIITable"), table_caption);
}

TEST_F(RelativeSearchTest, KanaAreFoundAndTheTableShowsThem) {
  // "さくら" where あ is 0x0A.
  StartWith(Filled(kThreePages, '\x01', {{20, "\x14\x11\x30"}}));
  Choose('t', 'r');
  backend.TypeUtf8("さくら");
  backend.Enter();
  backend.Answer("");
  backend.Push(Event::Key('t'));
  for (int i = 0; i < 12; ++i) {
    backend.Push(Event::Key(8));  // the name offered, rubbed out
  }
  backend.TypeUtf8("かな.tbl");
  backend.Enter();
  backend.Record();
  Run();
  EXPECT_TRUE(backend.ShowedUtf8(" 1 hit of さくら "));
  EXPECT_TRUE(backend.ShowedUtf8("0x14 あ=0A"));
  EXPECT_NE(ReadFile("かな.tbl").find("\n0A=あ\n"), std::string::npos);
  EXPECT_EQ(form.label("ASCIITable").caption_utf8(), "かな.tbl");
  EXPECT_EQ(state.table.Entry(0x14), "さ");
  EXPECT_EQ(state.table.Entry(0x37), "ん");
  EXPECT_EQ(Offset(), 20);
  Click(kOffsetPane, 0, 0);  // the page without the cursor marks
  EXPECT_NE(testing::ImageRowUtf8(form.picture("Picture3"), 1).find("さくら"), std::string::npos)
      << testing::ImageRowUtf8(form.picture("Picture3"), 1);
  EXPECT_EQ(backend.queued(), 0u);
}

TEST_F(RelativeSearchTest, ATableNotMadeLeavesTheFilesAndGoesBackToTheList) {
  StartWith(Filled(kThreePages, '\x01', {{10, kHello}, {300, kHello}}));
  const auto before = state.table;
  // An existing file the user will not replace, then a folder in the way.
  WriteFile("relative.tbl", "mine");
  Search("HELLO", "", {kDown, Event::Key('t'), kEnter, Event::Key('n'), kEnter});
  EXPECT_TRUE(backend.Showed("relative.tbl exists. Replace it?"));
  EXPECT_EQ(ReadFile("relative.tbl"), "mine");
  EXPECT_EQ(Offset(), 300) << "Enter in the list, back on the same hit after the answer No";
  EXPECT_TRUE(state.table == before);

  // A folder in the way of the name typed: told, and back to the list.
  std::filesystem::create_directory("folder.tbl");
  std::vector<Event> keys = {Event::Key('t')};
  for (int i = 0; i < 12; ++i) {
    keys.push_back(Event::Key(8));  // the name offered, rubbed out
  }
  for (const char c : std::string("folder.tbl")) {
    keys.push_back(Event::Key(c));
  }
  keys.insert(keys.end(), {kEnter, kEnter, kEsc});  // the name, the message, the list
  editor::PlaceCursor(state, 7);
  Search("HELLO", "", keys);
  EXPECT_TRUE(backend.Showed("folder.tbl is a directory, not a regular file"));
  EXPECT_TRUE(std::filesystem::is_empty("folder.tbl"));
  EXPECT_EQ(Offset(), 7) << "Esc in the list";
  EXPECT_TRUE(state.table == before);
  EXPECT_EQ(backend.queued(), 0u);
}

// Three read blocks with the only hit at the end; the progress is shown from
// the first block on, so that it does not depend on the machine's speed.
TEST_F(RelativeSearchTest, ALongScanShowsItsProgressAndEscStopsIt) {
  const size_t length = 3 * search::kBlockSize;
  StartWith(Filled(length, '\x01', {{length - 5, kHello}}));
  const ProgressTiming at_once{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "to the end");
    backend.Answer("HELLO");
    backend.Answer("");
    if (stop) {
      backend.Escape();
    } else {
      backend.Enter();  // the list's one hit
    }
    backend.Record();
    TransRelative(state, at_once);
    EXPECT_TRUE(backend.Showed("Searching 33% (Esc stops)"));
    EXPECT_EQ(backend.Showed("Searching 66% (Esc stops)"), !stop);
    EXPECT_EQ(backend.Showed("1 hit of HELLO"), !stop);
    EXPECT_FALSE(backend.Showed("NOT FOUND!"));
    EXPECT_EQ(Caption("Status"), "Ready");
    EXPECT_EQ(Offset(), stop ? 0 : static_cast<int64_t>(length) - 5);
    EXPECT_EQ(backend.queued(), 0u);
  }
}

}  // namespace
}  // namespace tavro::editor
