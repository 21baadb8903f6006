#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/subcommands.h"
#include "base/error.h"
#include "support/app_fixture.h"
#include "support/run_program.h"
#include "support/source_file.h"

namespace tavro::app {
namespace {

constexpr OptionForm kForms[] = {
    {"table", 't', true, "a table file", "TABLE", "the table"},
    {"end", 0, true, "a value", "XX", "the end code;\nrepeatable"},
    {"encode-all", 0, false, {}, {}, "encode all"},
    {"count", 'c', false, {}, {}, "count only"},
    {"help", 'h', false, {}, {}, "show this text"},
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

TEST(CommandLineParser, HelpIsMadeFromTheRows) {
  EXPECT_EQ(OptionsHelp(kForms),
            "  -t, --table TABLE  the table\n"
            "      --end XX       the end code;\n"
            "                     repeatable\n"
            "      --encode-all   encode all\n"
            "  -c, --count        count only\n"
            "  -h, --help         show this text\n");
  constexpr OptionForm kLong[] = {{"write-dictionary", 0, true, "a file", "OUT", "one\ntwo"}};
  EXPECT_EQ(OptionsHelp(kLong),
            "      --write-dictionary OUT  one\n"
            "                     two\n")
      << "a name past the column is followed by two blanks";
}

// Whatever a handler throws ends as one line on standard error and an exit
// code, the file errors it did not catch itself among them.
TEST(CommandLineParser, RunSubcommandTellsEachErrorInOneLine) {
  struct Case {
    int (*run)(const CommandLine&);
    const char* line;
  };
  const Case cases[] = {
      {[](const CommandLine&) -> int { throw UsageError("two FILEs"); },
       "tavro demo: two FILEs (tavro demo --help)\n"},
      {[](const CommandLine&) -> int { throw FileError("a.bin: File not found"); },
       "tavro demo: a.bin: File not found\n"},
      {[](const CommandLine&) -> int {
         throw base::RuntimeError(base::ErrorCode::kDeviceIoError, "a\x1b.bin: Device I/O error");
       },
       "tavro demo: a\\e.bin: Device I/O error\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const int code = RunSubcommand({"demo", {"FILE", "demo\n"}, kForms, c.run}, 0, nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(code, 2) << c.line;
  }
}

class SubcommandLineTest : public testing::TempFolderTest {};

// Each subcommand's --help: its usage line, and every option that line names
// among the rows, with -h, --help always and -o, --output wherever -o is.
TEST_F(SubcommandLineTest, EveryHelpListsTheOptionsItsUsageNames) {
  for (const Subcommand* command : Subcommands()) {
    const std::string sub(command->name);
    const testing::Outcome run = testing::RunTavro({sub, "--help"});
    EXPECT_EQ(run.code, 0) << sub;
    EXPECT_EQ(run.out.rfind(std::string("Usage: tavro ") + sub + " ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n  -h, --help "), std::string::npos) << sub;
    // The usage line and the lines that carry it on, indented.
    size_t synopsis_end = run.out.find('\n');
    while (synopsis_end + 1 < run.out.size() && run.out[synopsis_end + 1] == ' ') {
      synopsis_end = run.out.find('\n', synopsis_end + 1);
    }
    const std::string synopsis = run.out.substr(0, synopsis_end + 1);
    for (size_t at = synopsis.find('-'); at != std::string::npos; at = synopsis.find('-', at + 1)) {
      if (at > 0 && synopsis[at - 1] != '[' && synopsis[at - 1] != ' ') {
        continue;  // within a word: FROM-TO
      }
      const size_t end = synopsis.find_first_of(" ]\n", at);
      const std::string option = synopsis.substr(at, end - at);
      if (option.size() < 2 || option == "--") {
        continue;
      }
      const std::string row = option.size() == 2 ? "\n  " + option + ", --" : " " + option + " ";
      EXPECT_NE(run.out.find(row, synopsis.size()), std::string::npos)
          << sub << " names " << option << " but lists no row of it";
      if (option == "-o") {
        EXPECT_NE(run.out.find("\n  -o, --output "), std::string::npos) << sub;
      }
    }
  }
}

bool HasText(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every subcommand is in tavro --help, the man page's synopsis and the
// README, by the name its row gives.
TEST_F(SubcommandLineTest, EverySubcommandIsListedAndDocumented) {
  const testing::Outcome help = testing::RunTavro({"--help"});
  const std::string manual = testing::SourceFile("doc/tavro.1");
  const std::string readme = testing::SourceFile("README.md");
  const std::string synopsis = manual.substr(0, manual.find(".SH DESCRIPTION"));
  for (const Subcommand* command : Subcommands()) {
    const std::string name(command->name);
    EXPECT_TRUE(HasText(
        help.out, "       tavro " + name + " [OPTIONS] " + std::string(command->usage.synopsis)))
        << name << " is not in tavro --help:\n"
        << help.out;
    EXPECT_TRUE(HasText(help.out, "(tavro " + name + " --help)\n")) << name;
    EXPECT_TRUE(HasText(synopsis, "\n.B tavro " + name + "\n"))
        << name << " is not in doc/tavro.1's SYNOPSIS";
    EXPECT_TRUE(HasText(readme, "`tavro " + name)) << name << " is not in README.md";
  }
}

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
       "tavro dump: noted.tbl: 1 key defined more than once, the first repeat on line 2"},
      {{"dump"}, 2, "tavro dump: a FILE is needed"},
      {{"dump", "a", "b"}, 2, "one FILE, not more"},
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
      {{"insert", "story.txt"}, 2, "a SCRIPT and a FILE are needed"},
      {{"insert", "--pad=zz", "a", "b"}, 2, "--pad takes a byte in hexadecimal"},
      {{"insert", "--space", "9-3", "a", "b"}, 2, "--space takes FROM-TO"},
      {{"insert", "--blank", "100", "a", "b"}, 2, "--blank takes a byte in hexadecimal"},
      {{"insert", "--encode-all=1", "a", "b"}, 2, "--encode-all takes no value"},
      {{"relative", "--unit=16", "AB", "story.dat"}, 2, "--unit takes 8, 16le or 16be, not '16'"},
      {{"relative", "QUIZ", "story.dat"}, 1, ""},
      {{"--tabel", "x"}, 2, "tavro: unknown option '--tabel'"},
      {{"a", "b"}, 2, "only one FILE can be opened"},
      // A file named like a subcommand is the editor's FILE after "--": no
      // terminal here, so the editor says it cannot start.
      {{"--", "dump"}, 2, "cannot use the terminal"},
      {{"--table"}, 2, "--table needs a table file"},
  };
  for (const Case& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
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

// Every subcommand answers a wrong command line, or a file it cannot use, in
// one line on standard error and nothing on standard output: the exit code
// and that line, in full. The command's name stands once, in front; a wrong
// command line ends with the pointer to --help, a file it cannot use never.
TEST_F(SubcommandLineTest, EachWrongCommandLineIsOneLine) {
  WriteFile("story.dat", std::string("hello\0world\0", 12));
  WriteFile("plain.tbl", "68=h\n65=e\n6C=l\n6F=o\n");
  ASSERT_EQ(testing::RunTavro({"dump", "-o", "story.txt", "story.dat"}).code, 0);
  std::filesystem::create_directory("adir");
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {{"dump"}, 2, "tavro dump: a FILE is needed (tavro dump --help)"},
      {{"dump", "a", "b"}, 2, "tavro dump: one FILE, not more (tavro dump --help)"},
      {{"dump", "--bogus", "story.dat"},
       2,
       "tavro dump: unknown option '--bogus' (tavro dump --help)"},
      {{"dump", "--format", "xml", "story.dat"},
       2,
       "tavro dump: --format takes tavro, atlas, csv or tsv, not 'xml' (tavro dump --help)"},
      {{"dump", "missing.dat"}, 2, "tavro dump: missing.dat: File not found"},
      {{"dump", "-t", "missing.tbl", "story.dat"}, 2, "tavro dump: missing.tbl: File not found"},
      {{"dump", "--from", "99999", "story.dat"},
       2,
       "tavro dump: story.dat: the range is not inside the file (tavro dump --help)"},
      {{"dump", "-o", "adir", "story.dat"},
       2,
       "tavro dump: adir is a directory, not a regular file"},
      {{"insert", "story.txt"},
       2,
       "tavro insert: a SCRIPT and a FILE are needed (tavro insert --help)"},
      {{"insert", "-x", "story.txt", "story.dat"},
       2,
       "tavro insert: unknown option '-x' (tavro insert --help)"},
      {{"insert", "story.txt", "missing.dat"}, 2, "tavro insert: missing.dat: File not found"},
      {{"insert", "missing.txt", "story.dat"}, 2, "tavro insert: missing.txt: File not found"},
      {{"insert", "story.txt", "story.txt"},
       2,
       "tavro insert: story.txt (FILE) is the same file as story.txt (SCRIPT): nothing written "
       "(tavro insert --help)"},
      {{"insert", "story.txt", "-"},
       2,
       "tavro insert: - (standard input) cannot be written back; name the file (./- for one named "
       "-) (tavro insert --help)"},
      {{"insert", "--space", "x", "story.txt", "story.dat"},
       2,
       "tavro insert: --space takes FROM-TO, two offsets with FROM below TO, not 'x' (tavro "
       "insert --help)"},
      {{"insert", "story.dat", "story.txt"},
       2,
       "tavro insert: story.dat is not a script, an Atlas script or a sheet (are SCRIPT and FILE "
       "the right way round?)"},
      {{"relative"}, 2, "tavro relative: a WORD and a FILE are needed (tavro relative --help)"},
      {{"relative", "-o", "ABC", "HELLO", "story.dat"},
       2,
       "tavro relative: unknown option '-o' (tavro relative --help)"},
      {{"relative", "HELLO", "missing.dat"}, 2, "tavro relative: missing.dat: File not found"},
      {{"relative", "--unit", "32", "HELLO", "story.dat"},
       2,
       "tavro relative: --unit takes 8, 16le or 16be, not '32' (tavro relative --help)"},
      {{"patch", "story.dat", "story.dat"},
       2,
       "tavro patch: ORIGINAL, MODIFIED and PATCH are needed (tavro patch --help)"},
      {{"patch", "--format", "zip", "story.dat", "story.dat", "p.ips"},
       2,
       "tavro patch: --format takes ips or bps, not 'zip' (tavro patch --help)"},
      {{"patch", "story.dat", "missing.dat", "p.ips"},
       2,
       "tavro patch: missing.dat: File not found"},
      {{"patch", "story.dat", "story.dat", "p.ips"},
       1,
       "tavro patch: story.dat and story.dat are identical: no patch written"},
      {{"apply", "p.ips"}, 2, "tavro apply: a PATCH and a FILE are needed (tavro apply --help)"},
      {{"apply", "missing.ips", "story.dat"}, 2, "tavro apply: missing.ips: File not found"},
      {{"apply", "story.dat", "story.dat"},
       2,
       "tavro apply: story.dat (FILE) is the same file as story.dat (PATCH): nothing written "
       "(tavro apply --help)"},
      {{"apply", "story.txt", "story.dat"},
       2,
       "tavro apply: story.txt: not a patch: it begins with neither PATCH (IPS) nor BPS1 (BPS); "
       "nothing written"},
      {{"dte"}, 2, "tavro dte: a SCRIPT is needed (tavro dte --help)"},
      {{"dte", "-t", "plain.tbl", "story.txt"},
       2,
       "tavro dte: the free codes are needed: --free FROM-TO (tavro dte --help)"},
      {{"dte", "-t", "plain.tbl", "--free", "80-FF", "--max", "99", "story.txt"},
       2,
       "tavro dte: --max takes a number of characters from 1 to 32, not '99' (tavro dte --help)"},
      {{"dte", "--free", "80", "story.txt"},
       2,
       "tavro dte: the entries go into a table file: name one with -t TABLE (tavro dte --help)"},
      {{"dte", "-t", "plain.tbl", "--free", "68", "story.txt"},
       2,
       "tavro dte: plain.tbl: 68 is not free: the table has an entry whose key begins with it"},
      {{"dte", "-t", "plain.tbl", "--free", "80-FF", "missing.txt"},
       2,
       "tavro dte: missing.txt: File not found"},
      {{"pointers", "a", "b"}, 2, "tavro pointers: one FILE, not more (tavro pointers --help)"},
      {{"pointers", "--size", "5", "story.dat"},
       2,
       "tavro pointers: --size takes 2, 3 or 4, not '5' (tavro pointers --help)"},
      {{"pointers", "missing.dat"}, 2, "tavro pointers: missing.dat: File not found"},
      {{"find", "hello"}, 2, "tavro find: a FILE is needed (tavro find --help)"},
      {{"find", "", "story.dat"}, 2, "tavro find: the TEXT is empty (tavro find --help)"},
      {{"find", "hello", "missing.dat"}, 2, "tavro find: missing.dat: File not found"},
      {{"find", "-t", "missing.tbl", "hello", "story.dat"},
       2,
       "tavro find: missing.tbl: File not found"},
      {{"find", "hello", "-", "-"},
       2,
       "tavro find: - (standard input) can be given once only (tavro find --help)"},
      {{"tiles", "story.dat"},
       2,
       "tavro tiles: the picture needs a name: -o OUT.png (- for standard output) (tavro tiles "
       "--help)"},
      {{"tiles", "-o", "out.png", "a", "b"},
       2,
       "tavro tiles: one FILE, not more (tavro tiles --help)"},
      {{"tiles", "-o", "out.png", "missing.dat"}, 2, "tavro tiles: missing.dat: File not found"},
      {{"tiles", "--count", "0", "-o", "out.png", "story.dat"},
       2,
       "tavro tiles: --count takes a number from 1 to 65536, not '0' (tavro tiles --help)"},
      {{"tiles", "-o", "adir", "story.dat"},
       2,
       "tavro tiles: adir is a directory, not a regular file"},
      {{"tiles", "--palette", "plain.tbl", "-o", "out.png", "story.dat"},
       2,
       "tavro tiles: plain.tbl: line 1 is no RRGGBB colour"},
      {{"fnd", "x"}, 2, "tavro: 'fnd' is not a command; did you mean 'find'? (tavro --help)"},
      {{"a", "b"}, 2, "tavro: only one FILE can be opened (tavro --help)"},
      {{"-t"}, 2, "tavro: --table needs a table file (tavro --help)"},
  };
  for (const Case& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    const testing::Outcome run = testing::RunTavro(c.args);
    EXPECT_EQ(run.code, c.code) << shown;
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_EQ(run.err, std::string(c.line) + "\n") << shown;
  }
  EXPECT_FALSE(std::filesystem::exists("p.ips")) << "no patch is left behind";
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
