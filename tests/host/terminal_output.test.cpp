#include "host/terminal_output.h"

#include <gtest/gtest.h>

#include <string>

namespace tavro::host {
namespace {

constexpr uint8_t kPane = Attr(kBlue, kBrightCyan);
constexpr uint8_t kLabel = Attr(kBrightBlue, kBlack);

Screen Blank(uint8_t attr = kPane) {
  Screen screen(20, 4);
  screen.Fill({0, 0, 20, 4}, ' ', attr);
  return screen;
}

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out += c == '\033' ? std::string("\\e") : std::string(1, c);
  }
  return out;
}

// A screen before and after, and the bytes sent for the change: the first
// update of each case sends the whole of `before` from a terminal whose
// state is not known.
TEST(TerminalOutput, SendsTheChangedCellsWithTheShortestMoves) {
  struct Case {
    const char* what;
    void (*change)(Screen&);
    const char* sent;  // with \e for Esc
  };
  const Case cases[] = {
      {"nothing", [](Screen&) {}, ""},
      {"one cell: a move from the last one written, no colour",
       [](Screen& s) { s.PutText(5, 2, "x", kPane); }, "\\e[3;6Hx"},
      {"two runs on a row: a move right between them",
       [](Screen& s) {
         s.PutText(2, 1, "ab", kPane);
         s.PutText(12, 1, "cd", kPane);
       },
       "\\e[2;3Hab\\e[8Ccd"},
      {"a short gap of the same colour is written again rather than moved over",
       [](Screen& s) {
         s.PutText(2, 1, "a", kPane);
         s.PutText(4, 1, "b", kPane);
       },
       "\\e[2;3Ha b"},
      {"another colour: only the part of it that changes",
       [](Screen& s) { s.PutText(0, 3, "ok", Attr(kBlue, kYellow)); }, "\\e[4;1H\\e[93mok"},
      {"two colours: the cells of the colour already set go first",
       [](Screen& s) {
         s.PutText(0, 0, "L", kLabel);
         s.PutText(10, 3, "p", kPane);
       },
       "\\e[4;11Hp\\e[1;1H\\e[30;104mL"},
      {"a wide character, and a cell under the terminal's edge",
       [](Screen& s) { s.PutUtf8(3, 0, "\xE3\x81\x8B", kPane, 20); }, "\\e[1;4H\xE3\x81\x8B"},
  };
  for (const Case& c : cases) {
    TerminalOutput output(TerminalCodes::Xterm());
    const Screen before = Blank();
    const std::string first = output.Update(nullptr, before, 20, 4);
    // Every cell once; after a row's last column the cursor is not known,
    // so each row after the first begins with an absolute move.
    EXPECT_EQ(Escaped(first.substr(0, 15)), "\\e[1;1H\\e[96;44m ") << c.what;
    EXPECT_EQ(first.size(), 6u + 8u + 80u + 3u * 6u) << c.what;
    Screen after = before;
    c.change(after);
    EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), c.sent) << c.what;
  }
}

TEST(TerminalOutput, KnowsTheCursorOnlyWhereTheTerminalKeepsIt) {
  TerminalOutput output(TerminalCodes::Xterm());
  Screen before = Blank();
  output.Update(nullptr, before, 20, 4);
  Screen after = before;
  after.PutText(19, 1, "e", kPane);  // the last column: the cursor may wait to wrap
  EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), "\\e[2;20He");
  before = after;
  after.PutText(19, 2, "f", kPane);  // right below: a move down and left would be shorter
  EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), "\\e[3;20Hf");
  before = after;
  // A character the terminal measures otherwise than the screen is a mark
  // of the screen's width.
  TerminalCodes narrow = TerminalCodes::Xterm();
  narrow.cells = [](char32_t) { return 1; };
  TerminalOutput other(narrow);
  other.Update(nullptr, before, 20, 4);
  after.PutUtf8(6, 0, "\xE3\x81\x8B", kPane, 20);
  EXPECT_EQ(Escaped(other.Update(&before, after, 20, 4)), "\\e[1;7H\xEF\xBC\x9F");  // ？
}

TEST(TerminalOutput, LeavesTheLastCellAloneWhereWritingItWouldScroll) {
  TerminalCodes codes = TerminalCodes::Xterm();
  codes.last_cell = false;
  TerminalOutput output(codes);
  Screen before = Blank();
  output.Update(nullptr, before, 20, 4);
  Screen after = before;
  after.PutText(19, 3, "z", kPane);
  after.PutText(18, 3, "y", kPane);
  EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), "\\e[Dy")
      << "the cursor stands after 18";
  // Only the cells the terminal has are sent.
  EXPECT_EQ(output.Update(&before, after, 10, 3), "");
}

}  // namespace
}  // namespace tavro::host
