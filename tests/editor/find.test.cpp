#include "editor/find.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "editor/navigation.h"
#include "search/scanner.h"
#include "support/app_fixture.h"

namespace tavro::editor {
namespace {

using search::kBlockSize;

using host::Event;
using host::KeyName;

class FindCommand : public testing::AppTest {
 protected:
  // A working copy of `length` filler bytes with `words` written over it.
  void StartWith(size_t length, std::initializer_list<std::pair<size_t, std::string>> words) {
    std::string bytes(length, '-');
    for (const auto& [at, word] : words) {
      bytes.replace(at, word.size(), word);
    }
    WriteFile("Temp.dat", bytes);
    Start();
  }
  // Edit > Find, answered with `text`; `boxes` more Enters close the boxes
  // the search may show.
  void FindText(const std::string& text, int boxes = 0) {
    Choose('e', 'f');
    backend.Answer(text);
    for (int i = 0; i < boxes; ++i) {
      backend.Enter();
    }
    Run();
  }
  void PressF3(int boxes = 0) {
    backend.Push(Event::Special(KeyName::kF3));
    for (int i = 0; i < boxes; ++i) {
      backend.Enter();
    }
    Run();
  }
  int64_t Offset() const { return state.page_number * 192 + state.cursor_index; }
  int64_t Value() { return form.scroll_bar("VScroll1").value(); }
};

TEST_F(FindCommand, ShowsTheFirstMatchFromThePageShown) {
  // XY begins on page 0 and reaches into page 1, where YQ begins; ZZ ends
  // the file on page 3.
  StartWith(600, {{10, "AAAB"}, {191, "XYQ"}, {195, "KL"}, {250, "MN"}, {598, "ZZ"}});
  struct Case {
    int64_t cursor;  // where the cursor is placed before the search
    const char* text;
    int64_t found;  // -1: "NOT FOUND!"
    const char* offset_caption;
    const char* first_row;  // of the offset pane after the search
  };
  const Case cases[] = {
      {200, "MN", 250, " 200", "00000C0 "},  // on the page shown, after the cursor
      {250, "KL", 195, " 250", "00000C0 "},  // on the page shown, before the cursor
      {250, "MN", 250, " 250", "00000C0 "},  // at the cursor
      {200, "XY", -1, " 200", "00000C0 "},   // begins before the page shown
      {400, "YQ", -1, " 400", "0000180 "},
      {0, "ZZ", 598, " 598", "0000240 "},  // ends on the last byte; another page
      {0, "AAB", 11, " 0", "0000000 "},    // a broken partial match is retried
      {0, "XY", 191, " 0", "0000000 "},
      {0, "YQ", 192, " 192", "00000C0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.cursor));
    editor::PlaceCursor(state, c.cursor);
    backend.Record();
    FindText(c.text, c.found < 0 ? 1 : 0);
    const int64_t offset = c.found < 0 ? c.cursor : c.found;
    EXPECT_EQ(backend.Showed("NOT FOUND!"), c.found < 0);
    EXPECT_EQ(Offset(), offset);
    EXPECT_EQ(state.cursor_index, offset % 192);
    EXPECT_EQ(Value(), state.page_number);
    EXPECT_EQ(Caption("Offset"), c.offset_caption);
    EXPECT_EQ(PaneRow("Picture1", 0), c.first_row);
    EXPECT_EQ(state.last_search, c.text);
  }
}

TEST_F(FindCommand, TheTextIsSearchedForAsTyped) {
  StartWith(600, {{300, "caf\x82"}});
  state.table.SetEntry(0x82, "\x82");  // é
  Choose('e', 'f');
  backend.TypeUtf8("café");
  backend.Enter();
  Run();
  EXPECT_EQ(Offset(), 300);
  // Characters that no entry of the table holds.
  backend.Record();
  Choose('e', 'f');
  backend.TypeUtf8("かな");
  backend.Enter();
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("NOT FOUND!"));
  EXPECT_EQ(state.last_search, "かな");
  EXPECT_EQ(Offset(), 300);
}

TEST_F(FindCommand, FindingAgainShowsTheSameMatch) {
  StartWith(600, {{250, "MN"}, {300, "MN"}});
  FindText("MN");
  EXPECT_EQ(Offset(), 250);
  FindText("MN");
  EXPECT_EQ(Offset(), 250) << "the scan starts again at the page's first byte";
  EXPECT_EQ(Caption("Offset"), " 250");
}

TEST_F(FindCommand, RaisesTheScrollBarForAMatchPastItsEnd) {
  StartWith(400, {});
  ASSERT_EQ(form.scroll_bar("VScroll1").max(), 2);
  // Another program lengthens the working copy behind our back.
  std::ofstream(state.working_copy.path(), std::ios::binary | std::ios::app)
      << std::string(500, '-') << "MN";
  FindText("MN");
  EXPECT_EQ(Offset(), 900);
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 4);
  EXPECT_EQ(Value(), 4);
  EXPECT_EQ(Caption("Offset"), " 900");
  EXPECT_EQ(PaneRow("Picture1", 0), "0000300 ");
  EXPECT_FALSE(backend.fatal_message());
}

TEST_F(FindCommand, CancelOrAnEmptyAnswerChangesNothing) {
  StartWith(600, {{0, "MN"}});
  editor::PlaceCursor(state, 300);
  const std::string status = Caption("Status");
  for (bool cancel : {true, false}) {
    backend.Record();
    Choose('e', 'f');
    cancel ? backend.Escape() : backend.Enter();
    Run();
    EXPECT_TRUE(backend.Showed("Search for...")) << cancel;
    EXPECT_FALSE(backend.Showed("NOT FOUND!")) << cancel;
    EXPECT_EQ(backend.queued(), 0u) << cancel;
    EXPECT_EQ(Offset(), 300) << cancel;
    EXPECT_EQ(Value(), 1) << cancel;
    EXPECT_EQ(Caption("Offset"), " 300") << cancel;
    EXPECT_EQ(Caption("Status"), status) << cancel;
    EXPECT_FALSE(state.last_search) << cancel;
  }
}

TEST_F(FindCommand, TextTheTableCannotSpellIsNotFound) {
  // Entries that start with k, but none is "k" alone.
  StartWith(100, {{50, std::string(50, '\x10')}});
  state.table = table::TranslationTable();
  state.table.SetEntry(0x10, "ka");
  state.table.SetEntry(0x6B, "ku");
  backend.Record();
  FindText("k", 1);
  EXPECT_TRUE(backend.Showed("NOT FOUND!"));
  EXPECT_EQ(Offset(), 0);
  FindText("kaka");
  EXPECT_EQ(Offset(), 50);
  EXPECT_EQ(backend.queued(), 0u);
}

TEST_F(FindCommand, WithoutAWorkingCopySaysNotFound) {
  WriteFile("Temp.dat", "");
  backend.Enter();  // "File not found"
  Start();
  ASSERT_FALSE(state.working_copy.is_open());
  for (bool again : {false, true}) {
    backend.Record();
    again ? PressF3(1) : FindText("a", 1);
    EXPECT_TRUE(backend.Showed("NOT FOUND!")) << again;
    EXPECT_EQ(backend.queued(), 0u) << again;
    EXPECT_FALSE(backend.fatal_message()) << again;
    EXPECT_TRUE(form.running()) << again;
    EXPECT_EQ(Offset(), 0) << again;
    EXPECT_FALSE(state.working_copy.is_open()) << again;
  }
}

TEST_F(FindCommand, F3StepsFromMatchToMatch) {
  StartWith(192, {{5, "ab"}, {40, "ab"}, {100, "ab"}});
  const std::string caption = Caption("Offset");
  FindText("ab");
  EXPECT_EQ(Offset(), 5);
  for (int64_t next : {40, 100}) {
    PressF3();
    EXPECT_EQ(Offset(), next);
    EXPECT_EQ(Caption("Offset"), caption) << "the same page: the caption stays";
  }
  backend.Record();
  PressF3(1);
  EXPECT_TRUE(backend.Showed("NOT FOUND!"));
  EXPECT_EQ(Offset(), 100);
  EXPECT_EQ(backend.queued(), 0u);
}

TEST_F(FindCommand, F3WithoutAnEarlierSearchAsks) {
  StartWith(192, {{5, "ab"}, {40, "ab"}});
  backend.Record();
  backend.Push(Event::Special(KeyName::kF3));
  backend.Answer("ab");
  Run();
  EXPECT_TRUE(backend.Showed("Search for..."));
  EXPECT_TRUE(backend.Showed("Tavro 2.0 BETA 2"));
  EXPECT_EQ(Offset(), 5);
  EXPECT_EQ(state.last_search, "ab");
  PressF3();
  EXPECT_EQ(Offset(), 40);
}

// A scan of three read blocks with its only match at the very end; shown
// from the first block on, so that the progress and Esc do not depend on
// how fast the machine reads.
TEST_F(FindCommand, ALongScanShowsItsProgressAndEscStopsIt) {
  const size_t length = 3 * kBlockSize;
  StartWith(length, {{length - 2, "ZZ"}});
  editor::PlaceCursor(state, 100);
  const ProgressTiming at_once{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  for (bool stop : {true, false}) {
    backend.Record();
    if (stop) {
      backend.Escape();
    }
    SearchAndShow(state, "ZZ", 0, at_once);
    // The first block ends one byte short of 64 KiB: the next overlaps it.
    EXPECT_TRUE(backend.Showed("Searching 33% (Esc stops)")) << stop;
    EXPECT_EQ(backend.Showed("Searching 66% (Esc stops)"), !stop);
    EXPECT_EQ(Caption("Status"), "Ready") << stop;
    EXPECT_FALSE(backend.Showed("NOT FOUND!")) << stop;
    EXPECT_EQ(Offset(), stop ? 100 : static_cast<int64_t>(length) - 2) << stop;
    EXPECT_EQ(backend.queued(), 0u) << stop;
  }
}

}  // namespace
}  // namespace tavro::editor
