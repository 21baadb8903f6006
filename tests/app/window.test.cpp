#include <gtest/gtest.h>

#include <cctype>

#include "app/commands.h"
#include "support/app_fixture.h"

namespace tavro::app {
namespace {

using host::Attr;
using host::Event;
using host::KeyName;

class WindowTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WriteFile("Temp.dat", Bytes(20, 0x41));
  }
};

std::string Repeat(char c, size_t n) {
  return std::string(n, c);
}

TEST_F(WindowTest, ScreenAtStartFollowsTheLayout) {
  Start();
  const host::Screen& s = screen();
  // Nothing of the window above row 2 or below row 20.
  EXPECT_EQ(s.Row(0), Repeat(' ', 80));
  EXPECT_EQ(s.Row(24), Repeat(' ', 80));
  // Title row: double frame, control-menu box, caption, min and max buttons.
  std::string top =
      "\xC9[\xF0]" + Repeat('\xCD', 31) + " Tavro 2 " + Repeat('\xCD', 29) + "[\x1F][\x1E]\xBB";
  EXPECT_EQ(s.Row(2), top);
  // Menu bar, with the scroll bar's up arrow in the right frame column.
  EXPECT_EQ(s.Row(3), "\xBA File  Edit  Translation  Help" + Repeat(' ', 48) + "\x18");
  EXPECT_EQ(s.At(2, 3).attr, Attr(host::kWhite, host::kRed)) << "access letter F";
  EXPECT_EQ(s.At(3, 3).attr, Attr(host::kWhite, host::kBlack));
  // The three panes side by side on rows 4 to 17.
  // The offset pane has the focus at start: its corner shows the focus mark.
  EXPECT_EQ(s.Text(0, 4, 12), "\xBA\xFE" + Repeat('\xC4', 8) + "\xBF\xDA");
  EXPECT_EQ(s.At(1, 4).attr, Attr(host::kBlue, host::kYellow));
  EXPECT_EQ(s.Text(44, 4, 3), "\xBF\xDA\xC4");
  EXPECT_EQ(s.Text(78, 17, 2), "\xD9\xB0");
  // Row 14 of the client area: "Editting", the file name, the status.
  EXPECT_EQ(s.Text(1, 18, 44), "Editting    temp.dat" + Repeat(' ', 24));
  EXPECT_EQ(s.Text(45, 18, 34), "Ready" + Repeat(' ', 29));
  // Row 15: "ASCII Table", the table name, "Offset:", the offset.
  EXPECT_EQ(s.Text(1, 19, 42), "ASCII Table" + Repeat(' ', 15) + "Offset: " + Repeat(' ', 8));
  EXPECT_EQ(s.At(0, 19).ch, base::Cp437ToUnicode(0xBA));
  EXPECT_EQ(s.At(79, 19).ch, base::Cp437ToUnicode(0xBA))
      << "rows 19 and 20 of column 79 stay frame";
  EXPECT_EQ(s.Row(20), "\xC8" + Repeat('\xCD', 78) + "\xBC");

  struct AttrCase {
    int64_t x, y;
    uint8_t attr;
    const char* what;
  };
  const AttrCase attrs[] = {
      {1, 18, Attr(1, 10), "Label1"},       {13, 18, Attr(9, 0), "Filename"},
      {42, 18, Attr(9, 0), "Filename end"}, {43, 18, Attr(1, 0), "free cell 42"},
      {44, 18, Attr(1, 0), "free cell 43"}, {45, 18, Attr(9, 0), "Status"},
      {78, 18, Attr(9, 0), "Status end"},   {1, 19, Attr(1, 10), "Label3"},
      {13, 19, Attr(9, 0), "ASCIITable"},   {25, 19, Attr(1, 0), "free cell 24"},
      {26, 19, Attr(1, 0), "free cell 25"}, {27, 19, Attr(1, 10), "Label2"},
      {35, 19, Attr(9, 0), "Offset"},       {43, 19, Attr(1, 0), "free cell 42"},
      {78, 19, Attr(1, 0), "free cell 77"}, {12, 5, Attr(1, 11), "hex pane"},
      {2, 5, Attr(1, 15), "offset pane"},   {46, 5, Attr(1, 11), "text pane"},
  };
  for (const auto& a : attrs) {
    EXPECT_EQ(s.At(a.x, a.y).attr, a.attr) << a.what;
  }
  EXPECT_EQ(form.scroll_bar("VScroll1").value(), 0);
  EXPECT_EQ(Caption("ASCIITable"), "");
  EXPECT_EQ(Caption("Offset"), "");
}

TEST_F(WindowTest, MenusOpenWithTheMouseAndTheKeyboard) {
  Start();
  Send(Event::MouseDown(8, 3));  // "Edit"
  EXPECT_EQ(form.open_menu(), "MenuEdit");
  // Find, then two separator lines, then Go to offset below them, each
  // item's key in a column at its right.
  EXPECT_EQ(Text(7, 5, 26), "\xB3 Find" + Repeat(' ', 19) + "\xB3");
  EXPECT_EQ(Text(7, 6, 26), "\xC3" + Repeat('\xC4', 24) + "\xB4");
  EXPECT_EQ(Text(7, 7, 26), "\xC3" + Repeat('\xC4', 24) + "\xB4");
  EXPECT_EQ(Text(7, 8, 26), "\xB3 Go to offset...  Alt+G \xB3");
  EXPECT_EQ(Text(7, 9, 26), "\xB3 Undo             Alt+U \xB3");
  Send(Event::Special(KeyName::kRight));
  EXPECT_EQ(form.open_menu(), "MenuTrans");
  Send(Event::Key(27));
  EXPECT_EQ(form.open_menu(), "");

  Send(Event::Special(KeyName::kF10));
  EXPECT_EQ(form.open_menu(), "MenuFile");
  Send(Event::Special(KeyName::kLeft));
  EXPECT_EQ(form.open_menu(), "MenuHelp");
  Send(Event::Key(27));

  Send(Event::Alt('f'));
  EXPECT_EQ(Text(1, 5, 13), "\xB3 New        ");
  EXPECT_EQ(Text(1, 9, 13), "\xB3 Save As... ");
  Send(Event::MouseDown(50, 10));  // outside: closes without a click through
  EXPECT_EQ(form.open_menu(), "");
  EXPECT_TRUE(form.running());
}

// Every menu item shows the key of its row of the command table at its
// right, and Help has an item for the list of keys.
TEST_F(WindowTest, MenusShowTheKeysOfTheCommandTable) {
  Start();
  int64_t checked = 0;
  for (const Command& command : Commands()) {
    if (command.menu.empty() || command.key.Name().empty()) {
      continue;
    }
    for (const MenuTitle& title : MenuTitles()) {
      if (title.name != command.menu) {
        continue;
      }
      const size_t amp = title.caption.find('&');
      Send(Event::Alt(static_cast<char>(std::tolower(title.caption[amp + 1]))));
      std::string caption;
      for (const char c : command.caption) {
        if (c != '&') {
          caption += c;
        }
      }
      bool shown = false;
      for (int64_t y = 4; y < 18 && !shown; ++y) {
        const std::string row = screen().Row(y);
        const size_t at = row.find(caption);
        shown = at != std::string::npos &&
                row.find(command.key.Name() + " \xB3", at) != std::string::npos;
      }
      EXPECT_TRUE(shown) << command.name << " does not show " << command.key.Name() << "\n"
                         << screen().ToString();
      Send(Event::Key(27));
      ++checked;
    }
  }
  EXPECT_GE(checked, 4);  // Go to offset, Undo, Redo, Tiles, Keys at least
  Send(Event::Alt('h'));
  EXPECT_NE(screen().ToString().find("Keys"), std::string::npos);
}

TEST_F(WindowTest, NewDoesNothingAndExitEnds) {
  Start();
  const std::string before = screen().ToString();
  Choose('f', 'n');
  Run();
  EXPECT_EQ(screen().ToString(), before);
  EXPECT_TRUE(form.running());
  // File, Exit with the mouse: press on the title, release on the item.
  Send(Event::MouseDown(2, 3));
  Send(Event::MouseUp(3, 12));
  EXPECT_FALSE(form.running());
  EXPECT_EQ(form.exit_code(), 0);
}

TEST_F(WindowTest, ControlMenuCloseEndsWithExitCodeZero) {
  Start();
  Send(Event::MouseDown(2, 2));
  EXPECT_EQ(form.open_menu(), "control");
  Send(Event::Key('c'));
  EXPECT_FALSE(form.running());
  EXPECT_EQ(form.exit_code(), 0);
  EXPECT_FALSE(backend.fatal_message());
}

// A terminal of 80 x 21 shows rows 0 to 20 only: no box may reach below.
TEST_F(WindowTest, BoxesStayOnTheRowsOfTheWindow) {
  Start();
  backend.Record();
  backend.Push(Event::Special(KeyName::kF1));
  backend.Enter();
  Choose('h', 'a');
  backend.Enter();
  Run();
  ASSERT_TRUE(backend.Showed("Keys and mouse"));
  ASSERT_TRUE(backend.Showed("Welcome to Tavro"));
  std::string blank_rows;
  for (int row = 21; row < 25; ++row) {
    blank_rows += '\n';
    blank_rows += Repeat(' ', 80);
  }
  for (const std::string& shown : backend.presented()) {
    size_t row_21 = 0;
    for (int row = 0; row < 21; ++row) {
      row_21 = shown.find('\n', row_21) + 1;
    }
    EXPECT_EQ(shown.substr(row_21 - 1), blank_rows) << shown;
  }
}

TEST_F(WindowTest, AboutShowsSevenLinesAndChangesNothing) {
  Start();
  const std::string before = screen().ToString();
  Choose('h', 'a');
  backend.Enter();
  Run();
  EXPECT_EQ(screen().ToString(), before);

  const std::string about = AboutText();
  int lines = 1;
  for (char c : about) {
    lines += c == '\r';
    EXPECT_NE(c, '\n');
  }
  EXPECT_EQ(lines, 7);
  EXPECT_EQ(about.substr(0, about.find('\r')), "Welcome to Tavro 2.0 BETA 2.");
  EXPECT_NE(about.find("\r\r"), std::string::npos);
}

TEST_F(WindowTest, AboutBoxIsDrawnWithOneOkButton) {
  Start();
  // Open About from inside a handler-free spot: queue only the menu pick
  // and look at the screen the box presents before it waits for a key.
  Choose('h', 'a');
  EXPECT_THROW(form.DeliverPending(), host::InputExhausted);
  const std::string shown = backend.screen().ToString();
  EXPECT_NE(shown.find("Welcome to Tavro 2.0 BETA 2."), std::string::npos);
  EXPECT_NE(shown.find("< OK >"), std::string::npos);
  EXPECT_EQ(shown.find("Cancel"), std::string::npos);
}

TEST_F(WindowTest, TabMovesTheFocusInTabOrder) {
  Start();
  const char* order[] = {"Picture1", "Picture2", "Picture3", "VScroll1", "Picture1"};
  // Screen cells of the panes' top-left corners, where the focus mark goes.
  const int64_t corner_x[] = {1, 11, 45, -1, 1};
  EXPECT_EQ(form.focus()->name(), order[0]);
  for (int i = 1; i < 5; ++i) {
    Send(Event::Key(9));
    EXPECT_EQ(form.focus()->name(), order[i]);
    for (int64_t x : {1, 11, 45}) {
      EXPECT_EQ(screen().At(x, 4).ch, base::Cp437ToUnicode(x == corner_x[i] ? 0xFE : 0xDA))
          << order[i] << " " << x;
    }
    // The scroll bar's thumb (column 79, below its arrow) is the mark there.
    const host::ScrollBar& bar = *state.ui.scroll_bar;
    const host::Cell& thumb = screen().At(79, form.ScreenY(bar) + 1 + bar.ThumbRow());
    EXPECT_EQ(thumb.ch, base::Cp437ToUnicode(0xFE));
    EXPECT_EQ(thumb.attr & 15, order[i] == std::string("VScroll1") ? host::kYellow : host::kBlack)
        << order[i];
  }
  Send(Event::Special(KeyName::kBackTab));
  EXPECT_EQ(form.focus()->name(), "VScroll1");
  // A press in a pane gives it the focus.
  Press(kTextPane, 3, 3);
  EXPECT_EQ(form.focus()->name(), "Picture3");
}

TEST_F(WindowTest, DragFromTheFilenameLabelLeavesTheCursorAlone) {
  Start();
  const std::string offset = Caption("Offset");
  Send(Event::MouseDown(14, 18));  // on the Filename label
  Send(Event::MouseMove(kHexPane.left + 9, kHexPane.top + 3));
  Send(Event::MouseUp(kHexPane.left + 9, kHexPane.top + 3));
  EXPECT_EQ(Caption("Offset"), offset);
  EXPECT_EQ(form.focus()->name(), "Picture1");
}

TEST_F(WindowTest, KeysInTheOffsetPaneDoNothing) {
  Start();
  const std::string before = ReadFile("Temp.dat");
  const std::string shown = screen().ToString();
  Send(Event::Key('x'));
  EXPECT_EQ(ReadFile("Temp.dat"), before);
  EXPECT_EQ(screen().ToString(), shown);
}

}  // namespace
}  // namespace tavro::app
