#include "host/terminal_backend.h"

#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "host/terminal_codes.h"

namespace tavro::host {
namespace {

TEST(MissingCapability, TerminalsThatCannotShowTheWindowAreNamed) {
  struct Case {
    const char* term;
    std::optional<std::string> missing;
  };
  const Case cases[] = {
      {"dumb", "cursor addressing"},
      {"vt52", "colours or reverse video"},  // cursor addressing, but no highlight at all
      {"vt100", std::nullopt},               // reverse video serves for the colours
      {"linux", std::nullopt},
      {"ansi", std::nullopt},
      {"xterm-256color", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MissingCapability(c.term), c.missing) << "TERM=" << c.term;
  }
}

TEST(MissingCapability, AnUnknownTerminalIsAnError) {
  try {
    MissingCapability("no-such-terminal-type");
    FAIL() << "no error";
  } catch (const base::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("'no-such-terminal-type'"), std::string::npos) << e.what();
  }
}

// The moves by row, carriage return and tabs come from the description: an
// xterm's are the ones TerminalCodes::Xterm() writes, so that a frame that
// takes them is the same bytes either way; a VT100 has no move to a row.
TEST(CodesOfTerminal, TakeTheRowReturnAndTabsFromTheDescription) {
  ASSERT_EQ(MissingCapability("xterm-256color", /*keep=*/true), std::nullopt);
  TerminalCodes xterm = CodesOfTerminal(256);
  del_curterm(cur_term);
  ASSERT_TRUE(xterm.to_row);
  EXPECT_EQ(xterm.to_row(4), "\033[5d");
  EXPECT_EQ(xterm.line_start, "\r");
  EXPECT_EQ(xterm.next_tab, "\t");
  EXPECT_EQ(xterm.tab_stops, 8);
  Screen before(40, 12);
  before.Fill({0, 0, 40, 12}, ' ', Attr(kBlue, kBrightCyan));
  Screen after = before;
  after.PutText(33, 1, "a", Attr(kBlue, kBrightCyan));  // then a carriage return and tabs
  after.PutText(16, 2, "b", Attr(kBlue, kBrightCyan));
  after.PutText(17, 11, "c", Attr(kBlue, kBrightCyan));  // then far up to a row
  after.PutText(18, 1, "d", Attr(kBlue, kBrightCyan));
  TerminalOutput described(std::move(xterm));
  TerminalOutput built_in(TerminalCodes::Xterm());
  EXPECT_EQ(described.Update(nullptr, before, 40, 12), built_in.Update(nullptr, before, 40, 12));
  const std::string sent = described.Update(&before, after, 40, 12);
  EXPECT_EQ(sent, built_in.Update(&before, after, 40, 12));
  EXPECT_NE(sent.find("\r\t\tb"), std::string::npos);
  EXPECT_NE(sent.find("\033[2dd"), std::string::npos);

  ASSERT_EQ(MissingCapability("vt100", /*keep=*/true), std::nullopt);
  const TerminalCodes vt100 = CodesOfTerminal(0);
  del_curterm(cur_term);
  EXPECT_FALSE(vt100.to_row);
  EXPECT_EQ(vt100.tab_stops, 8);
}

// A name in the message cannot drive the terminal once the window is gone.
TEST(FatalReportText, EscapesControlsAndKeepsLineBreaks) {
  EXPECT_EQ(FatalReportText("Path/File access error\r\x1B]0;PWNED\a.bin"),
            "Path/File access error\n\\e]0;PWNED\\x07.bin\nPress any key to return to system\n");
  EXPECT_EQ(FatalReportText("Out of memory"), "Out of memory\nPress any key to return to system\n");
}

}  // namespace
}  // namespace tavro::host
