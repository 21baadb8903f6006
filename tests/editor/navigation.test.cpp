#include "editor/navigation.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include "base/text.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "support/app_fixture.h"
#include "support/temp_folder.h"

namespace tavro::editor {
namespace {

using host::Event;
using host::KeyName;

class NavigationTest : public testing::AppTest {
 protected:
  void Key(KeyName key, int mods = 0) { Send(Event::Special(key, mods)); }
  int64_t Offset() const { return state.page_number * 192 + state.cursor_index; }
  int64_t Value() { return form.scroll_bar("VScroll1").value(); }
};

TEST_F(NavigationTest, ArrowsMoveTheCursorAndTurnPagesAtTheEdges) {
  StartInHexPane(std::string(192 * 3 + 10, 'a'));  // pages 0 to 3
  struct Step {
    KeyName key;
    int64_t offset;
    int64_t page;
  };
  const Step steps[] = {
      {KeyName::kLeft, 0, 0},  // at the first byte: stays
      {KeyName::kUp, 0, 0},    // first row: stays
      {KeyName::kRight, 1, 0}, {KeyName::kDown, 17, 0},
      {KeyName::kEnd, 31, 0},  {KeyName::kHome, 16, 0},
  };
  for (const auto& s : steps) {
    Key(s.key);
    EXPECT_EQ(Offset(), s.offset) << host::KeyNameText(s.key);
    EXPECT_EQ(Value(), s.page);
  }
  // Down from the last row turns the page.
  PlaceCursor(state, 191 - 15);
  Key(KeyName::kDown);
  EXPECT_EQ(Offset(), 192);
  EXPECT_EQ(Value(), 1);
  EXPECT_EQ(state.cursor_index, 0);
  EXPECT_EQ(Caption("Offset"), " 192");
  // The marks stand on the byte, in both panes.
  EXPECT_EQ(form.picture("Picture2").ImageAt(0, 0).ch, base::Cp437ToUnicode(0xDB));
  EXPECT_EQ(form.picture("Picture3").ImageAt(0, 0).ch, base::Cp437ToUnicode(0xDB));
  Key(KeyName::kLeft);
  EXPECT_EQ(Offset(), 191);
  EXPECT_EQ(Value(), 0);
  // Right from the page's last byte, and Up from the next page's first row.
  Key(KeyName::kRight);
  EXPECT_EQ(Offset(), 192);
  EXPECT_EQ(Value(), 1);
  Key(KeyName::kRight);
  Key(KeyName::kUp);
  EXPECT_EQ(Offset(), 192 + 1 - 16);
  EXPECT_EQ(Value(), 0);
  EXPECT_EQ(state.cursor_index, 177);
  // The last byte of the last page is as far as it goes.
  PlaceCursor(state, 192 * 4 - 1);
  Key(KeyName::kRight);
  EXPECT_EQ(Offset(), 192 * 4 - 1);
  Key(KeyName::kDown);
  EXPECT_EQ(Offset(), 192 * 4 - 1);
  EXPECT_EQ(Value(), 3);
}

TEST_F(NavigationTest, PageKeysTurnThroughTheScrollBar) {
  StartInHexPane(std::string(192 * 3 + 10, 'a'));
  state.cursor_index = 5;
  Key(KeyName::kPageUp);
  EXPECT_EQ(Value(), 0);
  Key(KeyName::kPageDown);
  Key(KeyName::kPageDown);
  EXPECT_EQ(Value(), 2);
  EXPECT_EQ(state.cursor_index, 5) << "the cursor keeps its place in the page";
  Key(KeyName::kEnd, host::kCtrl);
  EXPECT_EQ(Value(), 3);
  Key(KeyName::kPageDown);
  EXPECT_EQ(Value(), 3);
  Key(KeyName::kHome, host::kCtrl);
  EXPECT_EQ(Value(), 0);
  EXPECT_EQ(Caption("Offset"), " 5");
}

// A pane key goes to the row that names the most of the modifiers held;
// those a row does not name are ignored, and a pane without the key's row
// does nothing with it.
TEST_F(NavigationTest, EachPaneTakesItsOwnKeysWhateverElseIsHeld) {
  struct Case {
    const char* pane;
    KeyName key;
    int mods;
    int64_t offset;  // after the key, from 200 (page 1, row 0, column 8)
  };
  const Case cases[] = {
      {"Picture2", KeyName::kHome, host::kShift, 192},
      {"Picture2", KeyName::kHome, host::kCtrl | host::kShift, 8},
      {"Picture3", KeyName::kLeft, host::kCtrl, 199},
      {"Picture3", KeyName::kEnd, 0, 207},
      {"Picture1", KeyName::kPageDown, 0, 392},
      {"Picture1", KeyName::kEnd, host::kCtrl, 392},
      {"Picture1", KeyName::kHome, 0, 200},
      {"Picture1", KeyName::kLeft, 0, 200},
  };
  StartInHexPane(std::string(192 * 2 + 10, 'a'));
  for (const Case& c : cases) {
    PlaceCursor(state, 200);
    Focus(c.pane);
    Key(c.key, c.mods);
    EXPECT_EQ(Offset(), c.offset) << c.pane << " " << host::KeyNameText(c.key) << " " << c.mods;
  }
}

TEST(TypedOffset, DecimalAndHexadecimalWithBlanksAround) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"1234", 1234},
      {"0x1F", 31},
      {"$ff", 255},
      {" 42 ", 42},
      {"0X10", 16},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"12ab", std::nullopt},
      {"-5", std::nullopt},
      {"junk", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::ParseNumber(base::Trimmed(c.text)), c.value) << c.text;
  }
}

TEST_F(NavigationTest, AltGShowsTheByteOrSaysWhyNot) {
  StartInHexPane(std::string(1000, 'a'));
  backend.Push(Event::Alt('g'));
  backend.Answer("0x200");
  Run();
  EXPECT_EQ(Offset(), 512);
  EXPECT_EQ(Value(), 2);
  EXPECT_EQ(state.cursor_index, 128);
  EXPECT_EQ(Caption("Offset"), " 512");
  const std::pair<const char*, const char*> bad[] = {{"junk", "Not an offset"},
                                                     {"1000", "Past the end of the file"}};
  for (const auto& [answer, message] : bad) {
    backend.Record();
    backend.Push(Event::Alt('g'));
    backend.Answer(answer);
    backend.Enter();  // closes the message box
    Run();
    EXPECT_TRUE(backend.Showed(message)) << answer;
    EXPECT_EQ(Offset(), 512) << answer;
  }
  // Alt+G is never typed into the file.
  EXPECT_EQ(ReadFile("Temp.dat"), std::string(1000, 'a'));
}

// The handler alone, its boxes answered by the test and not by keys.
TEST_F(NavigationTest, GoToOffsetTakesItsAnswersFromTheBoxes) {
  StartInHexPane(std::string(1000, 'a'));
  answers.AnswerMessages();
  struct Case {
    const char* answer;
    int64_t offset;       // where the cursor is afterwards
    const char* message;  // the message shown, "" for none
  };
  const Case cases[] = {
      {"$1F", 31, ""},
      {" 700 ", 700, ""},
      {"junk", 700, "Not an offset:\rjunk"},
      {"1000", 700, "Past the end of the file:\r1000"},
      {"", 700, ""},  // Cancel
  };
  for (const Case& c : cases) {
    const size_t messages = answers.messages().size();
    answers.AnswerInput(c.answer);
    GoToOffset(state);
    EXPECT_EQ(Offset(), c.offset) << c.answer;
    if (*c.message == '\0') {
      EXPECT_EQ(answers.messages().size(), messages) << c.answer;
    } else {
      ASSERT_EQ(answers.messages().size(), messages + 1) << c.answer;
      EXPECT_EQ(answers.messages().back(), c.message);
    }
  }
  EXPECT_EQ(answers.asked().front(), "Go to offset (decimal, or hex after 0x or $)...");
}

TEST_F(NavigationTest, GoToOffsetIsAnEditMenuItemBelowFind) {
  StartInHexPane(std::string(1000, 'a'));
  Send(Event::Alt('e'));
  const std::string menu = screen().ToString();
  ASSERT_NE(menu.find("Go to offset..."), std::string::npos);
  EXPECT_LT(menu.find("Find"), menu.find("Go to offset..."));
  backend.Push(Event::Key('g'));
  backend.Answer("700");
  Run();
  EXPECT_EQ(Offset(), 700);
  EXPECT_EQ(Caption("Offset"), " 700");
}

// Ctrl+G is a code like any other: the text pane writes it as byte 07. (A
// box would wait for input that is not queued and fail the test.)
TEST_F(NavigationTest, CtrlGInTheTextPaneWritesByte07) {
  StartInHexPane(std::string(20, 'a'));
  Focus("Picture3");
  Send(Event::Key(7));
  EXPECT_EQ(ReadFile("Temp.dat"), "\x07" + std::string(19, 'a'));
  EXPECT_EQ(state.cursor_index, 1);
}

// The largest file there can be: a sparse working copy of 2^63 - 1 bytes
// (tmpfs allows one). Its last page starts 127 bytes before the end, so
// that page's offsets reach past what a 64-bit position can hold; every
// step on it must stay within the file's positions.
TEST_F(NavigationTest, TheLargestFileCanBeWalkedToItsLastByte) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  // tmpfs takes a file that size; most disk file systems stop far below.
  const testing::TempFolder folder("/dev/shm");
  if (!folder.made()) {
    GTEST_SKIP() << "no /dev/shm";
  }
  const testing::InFolder in_folder(folder.path());
  { std::ofstream("Temp.dat").put('A'); }
  if (::truncate("Temp.dat", kLargest) != 0) {
    GTEST_SKIP() << "this file system does not allow a file of 2^63 - 1 bytes";
  }
  Start();
  Focus("Picture3");
  const int64_t last_page = kLargest / 192;
  Key(KeyName::kEnd, host::kCtrl);
  ASSERT_FALSE(backend.fatal_message()) << *backend.fatal_message();
  EXPECT_EQ(Value(), last_page);
  // The rows that exist are numbered; those past the last position are blank.
  EXPECT_EQ(PaneRow("Picture1", 7),
            "\xAE"
            "FFFFFF0");  // 7FFFFFFFFFFFFFF0
  EXPECT_EQ(PaneRow("Picture1", 8), std::string(8, ' '));
  EXPECT_EQ(PaneRow("Picture2", 8), std::string(32, ' '));

  // Walk to the last byte and past it: the cursor stops there.
  Click(kHexPane, 2 * 14, 7);  // row 7, column 14: offset 2^63 - 2, the last byte
  EXPECT_EQ(Caption("Offset"), " 9223372036854775806");
  for (KeyName key : {KeyName::kRight, KeyName::kDown, KeyName::kEnd}) {
    Key(key);
    EXPECT_EQ(Offset(), kLargest - 1) << host::KeyNameText(key);
  }
  Click(kTextPane, 0, 11);  // a row that no position reaches
  ASSERT_FALSE(backend.fatal_message()) << *backend.fatal_message();

  // Typing writes the last byte; one more has nowhere to go and is told.
  Click(kHexPane, 2 * 14, 7);
  Focus("Picture3");
  Send(Event::Key('Z'));
  ASSERT_EQ(backend.queued(), 0u);
  EXPECT_EQ(Caption("Offset"), " 9223372036854775806");
  char last = 0;
  const int fd = ::open("Temp.dat", O_RDONLY);
  EXPECT_EQ(::pread(fd, &last, 1, kLargest - 1), 1);
  ::close(fd);
  EXPECT_EQ(last, 'Z');
  backend.Record();
  backend.Push(Event::Key('!'));
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("Disk full"));
  EXPECT_FALSE(backend.fatal_message());
  EXPECT_EQ(backend.queued(), 0u);
  EXPECT_EQ(std::filesystem::file_size("Temp.dat"), static_cast<uintmax_t>(kLargest));
}

TEST_F(NavigationTest, F1ListsTheKeys) {
  StartInHexPane(std::string(10, 'a'));
  backend.Record();
  backend.Push(Event::Special(KeyName::kF1));
  for (int page = 0; page < 4; ++page) {  // every line in view once
    backend.Push(Event::Special(KeyName::kPageDown));
  }
  backend.Push(Event::Special(KeyName::kEnd));  // the list's last lines in view
  backend.Enter();
  Run();
  for (const char* key : {"Alt+G", "F3", "PgUp", "Arrows", "Tab", "F10"}) {
    EXPECT_TRUE(backend.Showed(key)) << key;
  }
}

}  // namespace
}  // namespace tavro::editor
