#include "editor/find.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "base/cp437.h"
#include "editor/cursor.h"
#include "editor/navigation.h"
#include "editor/render.h"
#include "search/scanner.h"
#include "support/app_fixture.h"
#include "support/source_file.h"

namespace tavro::editor {
namespace {

using search::kBlockSize;

using host::Event;
using host::KeyName;

class FindCommand : public testing::AppTest {
 protected:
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
  // The cells of a pane's row that show the cursor mark.
  std::vector<int64_t> Marks(const char* pane, int64_t row) {
    std::vector<int64_t> out;
    const host::PictureBox& box = form.picture(pane);
    for (int64_t x = 0; x < box.inner_width(); ++x) {
      if (box.ImageAt(x, row).ch == base::Cp437ToUnicode(static_cast<uint8_t>(kCursorMark))) {
        out.push_back(x);
      }
    }
    return out;
  }
  std::vector<int64_t> HexMarks(int64_t row) { return Marks("Picture2", row); }
  std::vector<int64_t> TextMarks(int64_t row) { return Marks("Picture3", row); }
  int64_t Value() { return form.scroll_bar("VScroll1").value(); }
};

TEST_F(FindCommand, ShowsTheFirstMatchFromThePageShown) {
  // XY begins on page 0 and reaches into page 1, where YQ begins; ZZ ends
  // the file on page 3.
  StartWith(Filled(600, '-', {{10, "AAAB"}, {191, "XYQ"}, {195, "KL"}, {250, "MN"}, {598, "ZZ"}}));
  struct Case {
    int64_t cursor;  // where the cursor is placed before the search
    const char* text;
    int64_t found;  // -1: "NOT FOUND!"
    const char* offset_caption;
    const char* first_row;  // of the offset pane after the search
  };
  const Case cases[] = {
      {200, "MN", 250, " 250", "00000C0 "},  // on the page shown, after the cursor
      {250, "KL", 195, " 195", "00000C0 "},  // on the page shown, before the cursor
      {250, "MN", 250, " 250", "00000C0 "},  // at the cursor
      {200, "XY", -1, " 200", "00000C0 "},   // begins before the page shown
      {400, "YQ", -1, " 400", "0000180 "},
      {0, "ZZ", 598, " 598", "0000240 "},  // ends on the last byte; another page
      {0, "AAB", 11, " 11", "0000000 "},   // a broken partial match is retried
      {0, "XY", 191, " 191", "0000000 "},  // across the page's end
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
    if (c.found >= 0) {
      // The marks on the match's first byte, as a press on it draws them.
      const int64_t row = c.found % 192 / 16;
      const int64_t column = c.found % 16;
      EXPECT_EQ(HexMarks(row), (std::vector<int64_t>{2 * column, 2 * column + 1}));
      EXPECT_EQ(TextMarks(row), (std::vector<int64_t>{column}));
    }
  }
}

TEST_F(FindCommand, TheTextIsSearchedForAsTyped) {
  StartWith(Filled(600, '-', {{300, "caf\x82"}}));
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
  StartWith(Filled(600, '-', {{250, "MN"}, {300, "MN"}}));
  FindText("MN");
  EXPECT_EQ(Offset(), 250);
  FindText("MN");
  EXPECT_EQ(Offset(), 250) << "the scan starts again at the page's first byte";
  EXPECT_EQ(Caption("Offset"), " 250");
}

TEST_F(FindCommand, RaisesTheScrollBarForAMatchPastItsEnd) {
  StartWith(std::string(400, '-'));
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
  StartWith(Filled(600, '-', {{0, "MN"}}));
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

TEST_F(FindCommand, TextMayBeginAndEndInsideAnEntry) {
  StartWith(Filled(100, '-', {{50, std::string(50, '\x10')}}));
  state.table = table::TranslationTable();
  state.table.SetEntry(0x10, "ka");
  state.table.SetEntry(0x6B, "ku");
  for (const char* text : {"k", "aka", "kak"}) {
    FindText(text);
    EXPECT_EQ(Offset(), 50) << text;
    PlaceCursor(state, 0);
  }
  backend.Record();
  FindText("kx", 1);
  EXPECT_TRUE(backend.Showed("NOT FOUND!"));
  EXPECT_EQ(Offset(), 0);
  EXPECT_EQ(backend.queued(), 0u);
}

// The shipped kana table: what the pane shows, pairs joined at even offsets,
// is what Find finds, and F3 goes on from the byte after each match.
TEST_F(FindCommand, FindsKanaAsThePaneJoinsThem) {
  // zenin at 2, kyo at 16 (a pair), tte at 100 (a pair), <small tsu>te at 141.
  std::string bytes(400, '\x88');
  bytes.replace(0, 6, "\x20\x20\xDB\xCD\x81\xCD");
  bytes.replace(16, 2, "\x89\xFC");
  bytes.replace(100, 2, "\xFD\x9B");
  bytes.replace(141, 2, "\xFD\x9B");
  bytes.replace(190, 4, "\xC3\xCD\x80\x81");  // renai across the page's end
  WriteFile("ASCII.TBL", testing::SourceFile("tables/kana.tbl"));
  WriteFile("Temp.dat", bytes);
  Start();
  struct Case {
    const char* text;
    std::vector<int64_t> found;  // the first match, then each F3
  };
  const Case cases[] = {
      {"zenin", {2}},
      {"nin", {3}},
      {"kyo", {16}},
      {"ki", {}},  // only inside kyo
      {"tte", {100}},
      {"te", {100, 142}},  // the pair, then te alone after a small tsu at
                           // an odd offset
      {"<small tsu>te", {141}},
      {"renai", {190}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PlaceCursor(state, 0);
    backend.Record();
    FindText(c.text, c.found.empty() ? 1 : 0);
    EXPECT_EQ(backend.Showed("NOT FOUND!"), c.found.empty());
    for (size_t k = 0; k < c.found.size(); ++k) {
      if (k > 0) {
        PressF3();
      }
      EXPECT_EQ(Offset(), c.found[k]);
      EXPECT_EQ(Caption("Offset"), " " + std::to_string(c.found[k]));
    }
    backend.Record();
    PressF3(1);
    EXPECT_TRUE(backend.Showed("NOT FOUND!"));
    EXPECT_EQ(backend.queued(), 0u);
  }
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

// Find reads the text as the pane does, from where the token that holds the
// page's first byte begins: the second byte of a character across the page
// edge is no character of its own.
TEST_F(FindCommand, ReadsAcrossThePageEdgeAsThePaneDoes) {
  WriteFile("ASCII.TBL", "82B1=\xE3\x81\x93\nB1=\xEF\xBD\xB1\n2D=-\n");  // こ, ｱ
  std::string bytes(400, '-');
  bytes[191] = '\x82';
  bytes[192] = '\xB1';  // こ across the edge of pages 0 and 1
  bytes[300] = '\xB1';  // a ｱ of its own on page 1
  WriteFile("Temp.dat", bytes);
  Start();
  form.scroll_bar("VScroll1").SetValue(1);
  Choose('e', 'f');
  backend.TypeUtf8("\xEF\xBD\xB1");
  backend.Enter();
  Run();
  EXPECT_EQ(Offset(), 300) << "not the second byte of the こ at 191";
}

TEST_F(FindCommand, F3StepsFromMatchToMatch) {
  StartWith(Filled(192, '-', {{5, "ab"}, {40, "ab"}, {100, "ab"}}));
  FindText("ab");
  EXPECT_EQ(Offset(), 5);
  for (int64_t next : {40, 100}) {
    PressF3();
    EXPECT_EQ(Offset(), next);
    EXPECT_EQ(Caption("Offset"), " " + std::to_string(next)) << "the caption on the match";
    EXPECT_EQ(HexMarks(next / 16), (std::vector<int64_t>{2 * (next % 16), 2 * (next % 16) + 1}));
  }
  backend.Record();
  PressF3(1);
  EXPECT_TRUE(backend.Showed("NOT FOUND!"));
  EXPECT_EQ(Offset(), 100);
  EXPECT_EQ(backend.queued(), 0u);
}

TEST_F(FindCommand, F3WithoutAnEarlierSearchAsks) {
  StartWith(Filled(192, '-', {{5, "ab"}, {40, "ab"}}));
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
  StartWith(Filled(length, '-', {{length - 2, "ZZ"}}));
  editor::PlaceCursor(state, 100);
  const ProgressTiming at_once{std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  for (bool stop : {true, false}) {
    backend.Record();
    if (stop) {
      backend.Escape();
    }
    SearchAndShow(state, "ZZ", {}, at_once);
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
