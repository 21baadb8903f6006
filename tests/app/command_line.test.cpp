#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

constexpr OptionForm kForms[] = {
    {"table", 't', true, "a table file"},
    {"end", 0, true},
    {"encode-all", 0, false},
    {"count", 'c', false},
    {"help", 'h', false},
};

CommandLine Parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  argv.reserve(words.size());
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  return ParseCommandLine(argv, kForms);
}

TEST(CommandLineParser, ReadsOptionsInEveryFormAndOperandsAfterTwoDashes) {
  const CommandLine line =
      Parse({"--table=a.tbl", "FILE", "-t", "b.tbl", "--end", "00", "-", "--", "--end", "-h"});
  EXPECT_EQ(line.Value("table"), "b.tbl") << "the last one given";
  EXPECT_EQ(line.Values("table"), (std::vector<std::string>{"a.tbl", "b.tbl"}));
  EXPECT_EQ(line.Values("end"), (std::vector<std::string>{"00"}));
  EXPECT_FALSE(line.Has("help"));
  EXPECT_EQ(line.operands, (std::vector<std::string>{"FILE", "-", "--end", "-h"}));
  EXPECT_EQ(Parse({"--table="}).Value("table"), "") << "an empty value is a value";
}

TEST(CommandLineParser, TakesAttachedValuesBundledFlagsAndLongPrefixes) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> options;  // name=value, in order
    std::vector<std::string> operands;
  } cases[] = {
      {{"-tkana.tbl", "x"}, {"table=kana.tbl"}, {"x"}},
      {{"-ct", "kana.tbl"}, {"count=", "table=kana.tbl"}, {}},
      {{"-chtk.tbl"}, {"count=", "help=", "table=k.tbl"}, {}},
      {{"--tab=a", "--co", "--encode"}, {"table=a", "count=", "encode-all="}, {}},
      {{"--ta", "x", "--end", "00"}, {"table=x", "end=00"}, {}},
      {{"-", "--", "-ct"}, {}, {"-", "-ct"}},
  };
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.words);
    std::vector<std::string> options;
    for (const CommandLine::Option& o : line.options) {
      options.push_back(std::string(o.name) + "=" + o.value);
    }
    EXPECT_EQ(options, c.options) << c.words[0];
    EXPECT_EQ(line.operands, c.operands) << c.words[0];
  }
}

TEST(CommandLineParser, RefusesWhatTheCommandDoesNotTake) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--tabel", "x"}, "unknown option '--tabel'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-cx"}, "unknown option '-x' in '-cx'"},
      {{"--e"}, "option '--e' is ambiguous: --end, --encode-all"},
      {{"--encode-all=1"}, "--encode-all takes no value"},
      {{"--table"}, "--table needs a table file"},
      {{"-t"}, "--table needs a table file"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--\x1b[2J"}, "unknown option '--\\e[2J'"},
  };
  for (const auto& [words, message] : cases) {
    try {
      Parse(words);
      ADD_FAILURE() << words[0] << " is taken";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(CommandLineParser, NearestNameIsATypoWithinTheDistance) {
  constexpr std::string_view kNames[] = {"dump", "insert", "find", "dte", "patch", "apply"};
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"fnd", "find"},  {"dupm", "dump"},  {"isnert", "insert"}, {"aply", "apply"},
      {"dump", "dump"}, {"story.dat", {}}, {"xyzzy", {}},        {"", {}},
      {"pa", {}},       {"insertion", {}}, {"dtee", "dte"},
  };
  for (const auto& [word, nearest] : cases) {
    EXPECT_EQ(NearestName(word, kNames, 2), nearest) << word;
  }
}

class SubcommandLineTest : public testing::TempFolderTest {};

// The subcommands' command lines, run through the real program: each an
// exit code and a part of what it says on standard error ("" for nothing).
TEST_F(SubcommandLineTest, ArgumentsGiveTheirExitCodeAndMessage) {
  WriteFile("story.dat", std::string("hello\0world\0", 12));
  WriteFile("-odd.dat", "odd");
  WriteFile("plain.tbl", "68=h\n65=e\n6C=l\n6F=o\n");
  WriteFile("noted.tbl", "68=h\n68=H\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* told;
  };
  const Case cases[] = {
      {{"dump", "--table=plain.tbl", "--end", "00", "-o", "out.txt", "story.dat"}, 0, ""},
      {{"dump", "-t", "plain.tbl", "--end=00", "story.dat"}, 0, ""},
      {{"dump", "--", "-odd.dat"}, 0, ""},
      {{"dump", "-t", "noted.tbl", "-o", "noted.txt", "story.dat"},
       0,
       "tavro: noted.tbl: 1 key defined more than once, the first repeat on line 2"},
      {{"dump"}, 2, "tavro dump: dump needs a FILE"},
      {{"dump", "a", "b"}, 2, "dump reads one FILE"},
      {{"dump", "--end", "zz", "story.dat"}, 2, "--end takes a byte in hexadecimal, not 'zz'"},
      {{"dump", "--from"}, 2, "--from needs a value"},
      {{"dump", "--from", "0x10", "--pointers", "0,1,2,le,0", "story.dat"},
       2,
       "--from and --to do not go with --pointers"},
      {{"dump", "--bogus", "story.dat"}, 2, "unknown option '--bogus'"},
      {{"dump", "missing.dat"}, 2, "missing.dat: File not found"},
      // Numbers past their bounds are refused before any sum is made of them.
      {{"dump", "--pointers", "0,3,2,le,lorom", "--header", "0x7fffffffffffffff", "story.dat"},
       2,
       "--header takes a number of bytes (decimal, 0x or $ hexadecimal) up to 0x10000000000, not "
       "'0x7fffffffffffffff'"},
      {{"pointers", "--header", "0x7fffffffffffffff", "story.dat"}, 2, "--header takes a number"},
      {{"pointers", "--header", "0x10000000001", "story.dat"}, 2, "--header takes a number"},
      {{"dump", "--to", "0x4000000000000001", "story.dat"}, 2, "--to takes an offset"},
      {{"insert", "--space", "0-0x7fffffffffffffff", "a", "b"}, 2, "--space takes FROM-TO"},
      {{"insert", "story.txt"}, 2, "insert needs a SCRIPT and a FILE"},
      {{"insert", "--pad=zz", "a", "b"}, 2, "--pad takes a byte in hexadecimal"},
      {{"insert", "--space", "9-3", "a", "b"}, 2, "--space takes FROM-TO"},
      {{"insert", "--blank", "100", "a", "b"}, 2, "--blank takes a byte in hexadecimal"},
      {{"insert", "--encode-all=1", "a", "b"}, 2, "--encode-all takes no value"},
      {{"relative", "--unit=16", "AB", "story.dat"}, 2, "unknown unit '16'"},
      {{"relative", "QUIZ", "story.dat"}, 1, ""},
      {{"--tabel", "x"}, 2, "tavro: unknown option '--tabel'"},
      {{"a", "b"}, 2, "only one FILE can be opened"},
      // A file named like a subcommand is the editor's FILE after "--": no
      // terminal here, so the editor says it cannot start.
      {{"--", "dump"}, 2, "cannot use the terminal"},
      {{"--table"}, 2, "--table needs a table file"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) {
      shown += a + " ";
    }
    const testing::Outcome run = testing::RunTavro(c.args);
    EXPECT_EQ(run.code, c.code) << shown << run.err;
    if (*c.told == '\0') {
      EXPECT_EQ(run.err, "") << shown;
    } else {
      EXPECT_NE(run.err.find(c.told), std::string::npos) << shown << run.err;
    }
  }
  EXPECT_NE(ReadFile("out.txt").find("> hello"), std::string::npos);
}

// A command line found wrong after the options are read still prints nothing
// on standard output, and a script whose faults run to thousands says the
// first ones and how many more.
TEST_F(SubcommandLineTest, ErrorsComeBeforeOutputAndAreCapped) {
  WriteFile("story.dat", std::string("hello\0world\0", 12));
  WriteFile("plain.tbl", "68=h\n65=e\n6C=l\n6F=o\n");
  const testing::Outcome far =
      testing::RunTavro({"dump", "-t", "plain.tbl", "--from", "99999", "story.dat"});
  EXPECT_EQ(far.code, 2);
  EXPECT_EQ(far.out, "");

  // A binary given where the script goes: one line.
  WriteFile("game.bin", std::string("\x89PNG\0\0\x01\x02", 8) + std::string(5000, '\x7f'));
  const testing::Outcome swapped = testing::RunTavro({"insert", "game.bin", "story.dat"});
  EXPECT_EQ(swapped.code, 2);
  EXPECT_EQ(std::count(swapped.err.begin(), swapped.err.end(), '\n'), 1) << swapped.err;
  EXPECT_NE(swapped.err.find("game.bin is not a script"), std::string::npos) << swapped.err;

  std::string script = "@@ 0x0 6\n";
  for (int k = 0; k < 30; ++k) {
    script += "junk\n";
  }
  WriteFile("story.txt", script);
  const testing::Outcome many =
      testing::RunTavro({"insert", "-t", "plain.tbl", "story.txt", "story.dat"});
  EXPECT_EQ(many.code, 1);
  // 20 faults, "and 10 more", and what was written: nothing.
  EXPECT_EQ(std::count(many.err.begin(), many.err.end(), '\n'), 22) << many.err;
  EXPECT_NE(many.err.find("story.txt: and 10 more"), std::string::npos) << many.err;
  EXPECT_NE(many.err.find("nothing written to story.dat: 30 errors"), std::string::npos);
}

}  // namespace
}  // namespace tavro::app
