#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

using testing::Outcome;

class RelativeCommandTest : public testing::TempFolderTest {
 protected:
  // Runs the real program with `args` after "relative", in the test's folder.
  static Outcome Relative(std::vector<std::string> args) {
    args.insert(args.begin(), "relative");
    return testing::RunTavro(args);
  }
};

TEST_F(RelativeCommandTest, PrintsEveryHitWithTheFirstLettersValue) {
  // "HELLO" with A at 0x20 and again with A at 0xC1, "さくら" with あ at 0x0A,
  // and "CAT" in 16-bit units whose A is 0x8200.
  WriteFile("script.bin", std::string("\x27\x24\x2B\x2B\x2E\x00\xC8\xC5\xCC\xCC\xCF\xFF", 12) +
                              "\x14\x11\x30" + std::string("\x02\x82\x00\x82\x13\x82", 6));
  WriteFile("empty.bin", "");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const Case cases[] = {
      {{"HELLO", "script.bin"}, 0, "script.bin:0x0 A=20\nscript.bin:0x6 A=C1\n"},
      {{"he?lo", "script.bin"}, 0, "script.bin:0x0 a=20\nscript.bin:0x6 a=C1\n"},
      {{"さくら", "script.bin"}, 0, "script.bin:0xC あ=0A\n"},
      // Several files, each hit after its file's name, in the order given.
      {{"さくら", "empty.bin", "script.bin", "script.bin"},
       0,
       "script.bin:0xC あ=0A\nscript.bin:0xC あ=0A\n"},
      {{"--order", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "HELLO", "script.bin"},
       0,
       "script.bin:0x0 A=20 (the order given)\nscript.bin:0x6 A=C1 (the order given)\n"},
      {{"--unit", "16le", "CAT", "script.bin"}, 0, "script.bin:0xF A=0082\n"},
      {{"--unit=16be", "CAT", "script.bin"}, 1, ""},
      {{"-u", "8", "--", "WORLD", "script.bin"}, 1, ""},
      {{"HELLO", "empty.bin"}, 1, ""},
  };
  for (const Case& c : cases) {
    const Outcome run = Relative(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[0];
    EXPECT_EQ(run.err, "") << c.args[0];
  }
}

TEST_F(RelativeCommandTest, UsageErrorsExitWith2AndAreToldOnStandardError) {
  WriteFile("script.bin", "\x27\x24\x2B\x2B\x2E");
  struct Case {
    std::vector<std::string> args;
    std::string told;  // a part of standard error
  };
  const Case cases[] = {
      {{}, "a WORD and a FILE are needed"},
      {{"HELLO"}, "a FILE is needed"},
      // -o is the output everywhere; the order is --order alone.
      {{"-o", "ABC", "HELLO", "script.bin"}, "unknown option '-o'"},
      {{"--unit"}, "--unit needs a unit"},
      {{"--unit", "32", "HELLO", "script.bin"}, "--unit takes 8, 16le or 16be, not '32'"},
      {{"--bogus", "HELLO", "script.bin"}, "unknown option '--bogus'"},
      {{"A", "script.bin"}, "two different letters"},
      {{"HELLO", "missing.bin"}, "missing.bin: File not found"},
      {{"HELLO", "."}, "is a directory, not a regular file"},
      // Control characters in an argument reach the terminal escaped.
      {{"--unit=\x1b]0;pwned\x07", "HELLO", "script.bin"}, "not '\\e]0;pwned\\x07'"},
      {{"HELLO", "bad\x1b[2Jname"}, "bad\\e[2Jname: File not found"},
      {{"AB\x9b", "script.bin"}, "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    const Outcome run = Relative(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(run.code, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << shown << ": " << run.err;
    for (const char ch : run.err) {
      EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20)
          << shown << ": a control character on standard error";
    }
  }
}

TEST_F(RelativeCommandTest, HelpGoesToStandardOutput) {
  const Outcome run = Relative({"--help"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.rfind("Usage: tavro relative", 0), 0u) << run.out;
}

}  // namespace
}  // namespace tavro::app
