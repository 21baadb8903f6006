#include "host/terminal_backend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/error.h"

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

// A name in the message cannot drive the terminal once the window is gone.
TEST(FatalReportText, EscapesControlsAndKeepsLineBreaks) {
  EXPECT_EQ(FatalReportText("Path/File access error\r\x1B]0;PWNED\a.bin"),
            "Path/File access error\n\\e]0;PWNED\\x07.bin\nPress any key to return to system\n");
  EXPECT_EQ(FatalReportText("Out of memory"), "Out of memory\nPress any key to return to system\n");
}

}  // namespace
}  // namespace tavro::host
