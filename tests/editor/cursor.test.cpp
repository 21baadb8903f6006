#include "editor/cursor.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/text.h"
#include "editor/navigation.h"
#include "editor/page_view.h"
#include "support/app_fixture.h"
#include "support/printers.h"

namespace tavro::editor {
namespace {

using host::Event;
using host::KeyName;

class CursorTest : public testing::AppTest {
 protected:
  // The cells of the marks: where the panes show the full block.
  std::vector<int64_t> MarkColumns(const host::PictureBox& pane, int64_t row) {
    form.Compose();
    std::vector<int64_t> out;
    for (int64_t x = 0; x < pane.inner_width(); ++x) {
      if (pane.ImageAt(x, row).ch == base::Cp437ToUnicode(0xDB)) {
        out.push_back(x);
      }
    }
    return out;
  }
  std::vector<int64_t> HexMarks(int64_t row) { return MarkColumns(form.picture("Picture2"), row); }
  std::vector<int64_t> TextMarks(int64_t row) { return MarkColumns(form.picture("Picture3"), row); }
  std::string Disk() { return ReadFile("Temp.dat"); }
};

TEST_F(CursorTest, PointerTestsAcceptOnlyTheLeftButtonInsideThePane) {
  StartWith(std::string(192 * 3, 'a'));
  struct Case {
    const char* what;
    int buttons;
    int64_t x, y;
    int64_t cursor;  // -1: ignored
  };
  const Case cases[] = {
      {"no button", 0, 4, 2, -1},   {"right button", 2, 4, 2, -1}, {"left and right", 3, 4, 2, -1},
      {"X below 0", 1, -1, 2, -1},  {"X above 31", 1, 32, 2, -1},  {"Y below 0", 1, 4, -1, -1},
      {"Y above 11", 1, 4, 12, -1}, {"X = 0", 1, 0, 0, 0},         {"X = 1", 1, 1, 0, 0},
      {"X = 30", 1, 30, 0, 15},     {"X = 31", 1, 31, 0, 15},      {"last byte", 1, 31, 11, 191},
  };
  for (const auto& c : cases) {
    state.cursor_index = 77;
    state.offset_shown = 77;
    HexPanePointer(state, c.buttons, c.x, c.y);
    if (c.cursor < 0) {
      EXPECT_EQ(state.cursor_index, 77) << c.what;
      EXPECT_EQ(Caption("Offset"), " 77") << c.what;
    } else {
      EXPECT_EQ(state.cursor_index, c.cursor) << c.what;
      EXPECT_EQ(Caption("Offset"), base::DecimalText(c.cursor)) << c.what;
    }
  }
}

TEST_F(CursorTest, DraggingOutOfThePaneKeepsTheLastPlace) {
  StartWith(std::string(192, 'a'));
  Press(kHexPane, 4, 2);
  Send(Event::MouseMove(kHexPane.left + 8, kHexPane.top + 3));
  EXPECT_EQ(state.cursor_index, 3 * 16 + 4);
  Send(Event::MouseMove(kHexPane.left + 40, kHexPane.top + 3));  // right of the pane
  Send(Event::MouseMove(kHexPane.left - 5, kHexPane.top - 2));
  EXPECT_EQ(state.cursor_index, 3 * 16 + 4);
  EXPECT_EQ(HexMarks(3), (std::vector<int64_t>{8, 9}));
  Release(kHexPane, 40, 3);
  // After the release, moves with no button do nothing.
  Send(Event::MouseMove(kHexPane.left + 2, kHexPane.top + 1, 0));
  EXPECT_EQ(state.cursor_index, 3 * 16 + 4);
}

TEST_F(CursorTest, HexPanePressPlacesTheCursorAndItsMarks) {
  StartWith(std::string(192 * 3, 'a'));
  form.scroll_bar("VScroll1").SetValue(1);
  Click(kHexPane, 6, 2);
  EXPECT_EQ(state.cursor_index, 35);
  EXPECT_EQ(Caption("Offset"), " 227");
  EXPECT_EQ(HexMarks(2), (std::vector<int64_t>{6, 7}));
  EXPECT_EQ(TextMarks(2), (std::vector<int64_t>{3}));
  // A new place removes the old marks.
  Click(kHexPane, 0, 5);
  EXPECT_TRUE(HexMarks(2).empty());
  EXPECT_EQ(TextMarks(5), (std::vector<int64_t>{0}));
  // A click on the offset pane removes the marks and keeps the offset.
  Click(kOffsetPane, 0, 0);
  EXPECT_TRUE(HexMarks(5).empty());
  EXPECT_TRUE(TextMarks(5).empty());
  EXPECT_EQ(Caption("Offset"), " 272");
}

TEST_F(CursorTest, TextPaneWalkWithOneCharacterEntries) {
  std::string page;
  for (int i = 0; i < 192 * 2; ++i) {
    page += static_cast<char>('A' + i % 26);
  }
  StartWith(page);
  for (int64_t x = 0; x <= 31; ++x) {
    TextPanePointer(state, 1, x, 0);
    EXPECT_EQ(state.cursor_index, std::min<int64_t>(x, 16)) << x;
    EXPECT_EQ(TextMarks(0), (std::vector<int64_t>{x})) << x;
    if (x <= 15) {
      EXPECT_EQ(HexMarks(0), (std::vector<int64_t>{2 * x, 2 * x + 1})) << x;
    } else {
      EXPECT_TRUE(HexMarks(0).empty()) << "column 16 lies right of the hex pane";
    }
  }
  TextPanePointer(state, 1, 20, 11);
  EXPECT_EQ(state.cursor_index, 192);
  // The raw bytes of columns 0 to 16, then four times column 17.
  std::string status = page.substr(176, 17) + std::string(4, page[176 + 17]);
  EXPECT_EQ(Caption("Status"), status);
}

TEST_F(CursorTest, TextPaneWalkCountsEachEntrysOwnLength) {
  StartWith(std::string("\x01\x02\x03\x04\x05", 5) + std::string(187, '\x03'));
  state.table = table::TranslationTable();
  state.table.SetEntry(1, "ka");
  state.table.SetEntry(2, "<small ya>");  // joined in the pane, ten wide in the walk
  state.table.SetEntry(3, "e");
  // Byte 4 has an empty entry: one column.
  struct Case {
    int64_t x, column;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {11, 1}, {12, 2}, {13, 3}, {14, 4}, {15, 5}};
  for (const auto& c : cases) {
    TextPanePointer(state, 1, c.x, 0);
    EXPECT_EQ(state.cursor_index, c.column) << c.x;
    EXPECT_EQ(TextMarks(0), (std::vector<int64_t>{c.x})) << c.x;
    if (c.column < 16) {
      EXPECT_EQ(HexMarks(0), (std::vector<int64_t>{2 * c.column, 2 * c.column + 1})) << c.x;
    }
  }
}

TEST_F(CursorTest, HexPaneKeysEchoTheCodeAndWriteTheEntry) {
  StartWith(std::string(192, '.'));
  state.table = table::TranslationTable::BuiltIn();
  state.table.SetEntry(0x80, "");
  state.table.SetEntry(0x81, "xyz");
  Press(kHexPane, 4, 1);  // cursor 18
  Send(Event::Key(65));
  EXPECT_EQ(PaneRow("Picture2", 1).substr(4, 2), "41");
  EXPECT_EQ(PaneRow("Picture3", 1)[2], 'A');
  EXPECT_EQ(Disk()[18], 'A');
  EXPECT_EQ(state.cursor_index, 19);
  Send(Event::Key(0x80));  // empty entry: echo, no write
  EXPECT_EQ(PaneRow("Picture2", 1).substr(6, 2), "80");
  EXPECT_EQ(Disk()[19], '.');
  EXPECT_EQ(state.cursor_index, 20);
  Send(Event::Key(0x81));  // three characters written, cursor up by one
  EXPECT_EQ(Disk().substr(20, 3), "xyz");
  EXPECT_EQ(state.cursor_index, 21);
  // A code below 16 echoes one digit over the page as drawn; the marks
  // and the offset go on to the next byte, where the next key writes.
  Click(kHexPane, 16, 1);
  Send(Event::Key(5));
  EXPECT_EQ(PaneRow("Picture2", 1).substr(16, 4), "5E\xDB\xDB");
  EXPECT_EQ(Caption("Offset"), " 25");
}

// After each kind of step the cursor's byte is marked in both panes, and
// `Offset` and `Status` name it.
TEST_F(CursorTest, EveryStepLeavesTheCursorMarkedAndNamed) {
  StartWith(std::string(192 * 3, 'a'));
  struct Step {
    const char* what;
    std::function<void()> take;
    int64_t row, column;  // the cursor's byte on the page shown
    const char* offset;
  };
  const Step steps[] = {
      {"a press", [&] { Press(kTextPane, 4, 2); }, 2, 4, " 36"},
      {"a key in the text pane", [&] { Send(Event::Key('b')); }, 2, 5, " 37"},
      {"a key in the hex pane",
       [&] {
         Focus("Picture2");
         Send(Event::Key('c'));
       },
       2, 6, " 38"},
      {"Page Down", [&] { Send(Event::Special(KeyName::kPageDown)); }, 2, 6, " 230"},
      {"an arrow", [&] { Send(Event::Special(KeyName::kRight)); }, 2, 7, " 231"},
      {"Go to",
       [&] {
         answers.AnswerInput("0x10");
         Send(Event::Alt('g'));
       },
       1, 0, " 16"},
  };
  for (const Step& step : steps) {
    step.take();
    EXPECT_EQ(HexMarks(step.row), (std::vector<int64_t>{2 * step.column, 2 * step.column + 1}))
        << step.what;
    EXPECT_EQ(TextMarks(step.row), (std::vector<int64_t>{step.column})) << step.what;
    EXPECT_EQ(Caption("Offset"), step.offset) << step.what;
  }
  EXPECT_EQ(Disk().substr(36, 2), "bc");
  EXPECT_EQ(Caption("Status"), "Ready") << "Go to says nothing of its own";
  Send(Event::Special(KeyName::kLeft));
  Send(Event::Key('Z'));
  EXPECT_EQ(Caption("Status"), "61 = a") << "typing names the byte the cursor went on to";
}

TEST_F(CursorTest, TextPaneKeysWriteTheRawByteAndRedraw) {
  StartWith(std::string(192, 'a'));
  Press(kTextPane, 2, 0);
  for (int code : {int{'Z'}, 13, 8, 27}) {
    Send(Event::Key(code));
  }
  EXPECT_EQ(Disk().substr(0, 7), std::string("aaZ\r\b\x1b"
                                             "a",
                                             7));
  EXPECT_EQ(PaneRow("Picture2", 0).substr(0, 16),
            "61615A0D081B\xDB\xDB"
            "61");
  EXPECT_EQ(TextMarks(0), (std::vector<int64_t>{6})) << "the marks on the next byte";
  EXPECT_EQ(state.cursor_index, 6);
  EXPECT_EQ(Caption("Offset"), " 6");
  EXPECT_EQ(Caption("Status"), "61 = a");
}

TEST_F(CursorTest, TypingRunsOnIntoTheNextPageAndPastTheEnd) {
  StartWith(std::string(200, 'a'));
  Press(kTextPane, 15, 11);  // cursor 191
  for (char c : std::string("xyz")) {
    Send(Event::Key(c));
  }
  EXPECT_EQ(Disk().substr(191, 3), "xyz");
  EXPECT_EQ(state.page_number, 0) << "the page shown stays";
  EXPECT_EQ(state.cursor_index, 194);
  // On the last page, past the end: the file grows and the range covers it.
  form.scroll_bar("VScroll1").SetValue(1);
  state.cursor_index = 190;
  Send(Event::Key('q'));
  EXPECT_EQ(Disk().size(), 192u + 191u);
  EXPECT_EQ(Disk().back(), 'q');
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 1);
  state.cursor_index = 192 * 2 + 5;
  Send(Event::Key('r'));
  EXPECT_EQ(Disk().size(), 192u * 3 + 6u);
  EXPECT_EQ(form.scroll_bar("VScroll1").max(), 3);
}

TEST_F(CursorTest, FailedWriteIsReportedAndTheCursorStays) {
  StartWith(std::string(100, 'a'));
  {
    testing::ScopedFileSizeLimit limit(150);
    Press(kTextPane, 0, 0);
    state.cursor_index = 160;
    backend.Push(Event::Key('x'));
    backend.Enter();  // closes the message box
    Run();
    state.cursor_index = 10;
    Send(Event::Key('y'));
  }

  EXPECT_TRUE(form.running());
  EXPECT_EQ(Disk().size(), 100u);
  EXPECT_EQ(Disk()[10], 'y') << "the next key still writes";
  EXPECT_EQ(state.cursor_index, 11);
}

TEST_F(CursorTest, FailedWriteShowsTheErrorsMessage) {
  StartWith(std::string(100, 'a'));
  {
    testing::ScopedFileSizeLimit limit(150);
    state.cursor_index = 160;
    Focus("Picture3");
    backend.Push(Event::Key('x'));
    EXPECT_THROW(Run(), host::InputExhausted) << "the message box waits";
  }
  EXPECT_NE(backend.screen().ToString().find("Disk full"), std::string::npos);
  EXPECT_EQ(state.cursor_index, 160);
}

TEST_F(CursorTest, NothingHappensWithoutAWorkingCopy) {
  backend.Enter();  // "File not found"
  Start();
  Press(kHexPane, 4, 4);
  Press(kTextPane, 4, 4);
  Send(Event::Key('x'));
  Focus("Picture2");
  Send(Event::Key('y'));
  EXPECT_TRUE(form.running());
  EXPECT_EQ(state.cursor_index, 0);
  EXPECT_EQ(Disk(), "");
  EXPECT_EQ(Caption("Offset"), "");
}

TEST_F(CursorTest, HexDigitsSetTheHighThenTheLowDigit) {
  const Event right = Event::Special(KeyName::kRight);
  const Event left = Event::Special(KeyName::kLeft);
  auto key = [](char c) { return Event::Key(static_cast<unsigned char>(c)); };
  struct Case {
    const char* what;
    int64_t at;  // the cursor, in a file of 300 bytes 5A ('Z')
    std::vector<Event> keys;
    int64_t changed_at;
    std::string bytes;  // expected from changed_at on
    size_t length;
    int64_t cursor;              // the cursor's offset after the keys
    std::vector<int64_t> marks;  // hex pane mark columns on the cursor's row
    const char* status;
  };
  const Case cases[] = {
      {"high digit", 0, {key('4')}, 0, "\x4AZ", 300, 0, {1}, "4A = J"},
      {"low digit, next byte", 0, {key('4'), key('1')}, 0, "AZ", 300, 1, {2, 3}, "5A = Z"},
      {"lower and upper case",
       0,
       {key('a'), key('F'), key('B'), key('c')},
       0,
       "\xAF\xBCZ",
       300,
       2,
       {4, 5},
       "5A = Z"},
      {"page turn after the last byte",
       191,
       {key('4'), key('2')},
       191,
       "BZ",
       300,
       192,
       {0, 1},
       "5A = Z"},
      {"end of file: X0", 300, {key('7')}, 299, "Z\x70", 301, 300, {25}, "70 = p"},
      {"end of file: both digits", 300, {key('7'), key('e')}, 299, "Z~", 301, 301, {26, 27}, ""},
      {"a key that is no digit",
       5,
       {key('g'), key(' ')},
       4,
       "ZZZ",
       300,
       5,
       {10, 11},
       "Not a hex digit"},
      // `Status` names the byte the cursor stands on after a move and a digit.
      {"a move in the middle of a byte",
       0,
       {key('4'), right, left, key('1')},
       0,
       "\x1AZ",
       300,
       0,
       {1},
       "1A = ."},
      {"the wheel there and back",
       0,
       {key('4'), Event::Wheel(20, 8, 1), Event::Wheel(20, 8, -1), key('1')},
       0,
       "\x1AZ",
       300,
       0,
       {1},
       "1A = ."},
      {"a move on to the next byte",
       0,
       {key('4'), right, key('1')},
       0,
       "\x4A\x1AZ",
       300,
       1,
       {3},
       "1A = ."},
  };
  StartWith(std::string(300, 'Z'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.working_copy.Close();
    WriteFile("Temp.dat", std::string(300, 'Z'));
    state.working_copy.Open();
    state.status = {"Ready"};
    state.hex_digits = true;
    PlaceCursor(state, c.at);
    Focus("Picture2");
    for (const Event& e : c.keys) {
      Send(e);
    }
    const std::string disk = Disk();
    EXPECT_EQ(disk.size(), c.length);
    EXPECT_EQ(disk.substr(static_cast<size_t>(c.changed_at), c.bytes.size()), c.bytes);
    EXPECT_EQ(state.cursor_offset(), c.cursor);
    EXPECT_EQ(state.page_number, c.cursor / 192);
    EXPECT_EQ(HexMarks((c.cursor % 192) / 16), c.marks);
    EXPECT_EQ(Caption("Status"), c.status);
  }
}

TEST_F(CursorTest, HexDigitsShowAtOnceAndLeaveTheTextPaneKeysAlone) {
  StartWith(std::string(192, 'Z'));
  Choose('e', 'h');  // Edit, Hex digits
  Run();
  EXPECT_TRUE(state.hex_digits);
  Press(kHexPane, 2, 0);  // byte 1
  Send(Event::Key('4'));
  EXPECT_EQ(PaneRow("Picture2", 0).substr(2, 2), "4\xDB") << "high digit shown, mark on the low";
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 3), "Z\xDBZ");
  Send(Event::Key('1'));
  EXPECT_EQ(PaneRow("Picture2", 0).substr(0, 6), "5A41\xDB\xDB");
  EXPECT_EQ(PaneRow("Picture3", 0).substr(0, 2), "ZA");
  Focus("Picture3");
  Send(Event::Key('q'));
  EXPECT_EQ(Disk().substr(0, 4), "ZAqZ") << "the text pane writes the key itself";
  // Off again: the hex pane writes the key's table entry, as by default.
  Choose('e', 'h');
  Run();
  EXPECT_FALSE(state.hex_digits);
  Focus("Picture2");
  Send(Event::Key('7'));
  EXPECT_EQ(Disk().substr(0, 5), "ZAq7Z");
}

TEST_F(CursorTest, TheHexDigitsItemShowsACheckMarkWhileOn) {
  StartWith(std::string(192, 'Z'));
  auto item = [&] {
    Send(Event::Alt('e'));
    std::string row = Text(7, 11, 26);
    Send(Event::Key(27));
    return row;
  };
  EXPECT_EQ(item(), "\xB3 Hex digits" + std::string(13, ' ') + "\xB3");
  Choose('e', 'h');
  Run();
  EXPECT_EQ(item(), "\xB3\xFBHex digits" + std::string(13, ' ') + "\xB3");
  Choose('e', 'h');
  Run();
  EXPECT_EQ(item(), "\xB3 Hex digits" + std::string(13, ' ') + "\xB3");
}

// A switch without a label shows nothing of its own: with the cursor on it,
// the kanji after it is shown inverted, never hidden by a block.
TEST_F(CursorTest, AMarkOnASwitchWithoutALabelHidesNothing) {
  WriteFile("ASCII.TBL", "61=a\n20= \n!F0=kanji,1\n@kanji\n41=\u5C71\n");
  StartWith(
      "a\xF0\x41"
      "a" +
      std::string(12, ' '));
  const host::PictureBox& text = form.picture("Picture3");
  form.Compose();
  const host::Cell plain = text.ImageAt(1, 0);
  ASSERT_EQ(plain.ch, U'\u5C71');
  Press(kTextPane, 0, 0);
  Send(Event::Special(KeyName::kRight));
  ASSERT_EQ(state.cursor_offset(), 1);
  EXPECT_EQ(HexMarks(0), (std::vector<int64_t>{2, 3}));
  EXPECT_TRUE(TextMarks(0).empty());
  const host::Cell marked = text.ImageAt(1, 0);
  EXPECT_EQ(marked.ch, U'\u5C71');
  EXPECT_NE(marked.attr, plain.attr);
  EXPECT_EQ(text.ImageAt(2, 0).attr, marked.attr) << "both halves of the kanji";
  // On a character that shows, the block as ever.
  Send(Event::Special(KeyName::kRight));
  EXPECT_EQ(TextMarks(0), (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace tavro::editor
