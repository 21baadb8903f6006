#include "app/command_outputs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

namespace fs = std::filesystem;

// The program run with standard output appended to `out_file`, as `>>` does.
int RunAppendingTo(const std::vector<std::string>& args, const std::string& out_file) {
  return testing::RunTavro(args, 0, out_file).code;
}

class CommandOutputsTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    std::string table;
    for (int c = 0x20; c < 0x7F; ++c) {
      char line[16];
      std::snprintf(line, sizeof line, "%02X=%c\n", c, c);
      table += line;
    }
    WriteFile("ASCII.TBL", table);
    WriteFile("t.tbl", table);
    WriteFile("o.bin", std::string("hello world\0bye now\0", 20));
    WriteFile("m.bin", std::string("hellO world\0bye now\0", 20));
    ASSERT_EQ(testing::RunTavro({"patch", "o.bin", "m.bin", "p.ips"}).code, 0);
    const testing::Outcome dumped =
        testing::RunTavro({"dump", "--end", "00", "-o", "s.txt", "o.bin"});
    ASSERT_EQ(dumped.code, 0) << dumped.err;
    std::string script = ReadFile("s.txt");
    const size_t at = script.rfind("bye now");
    ASSERT_NE(at, std::string::npos) << script;
    script.replace(at, 7, "bye all");  // an edited string, for dte to count
    WriteFile("s.txt", script);
    fs::create_hard_link("o.bin", "hard.bin");
    fs::create_symlink("o.bin", "link.bin");
  }

  // Every entry of the folder: its name and what it holds (a symbolic
  // link's target).
  static std::map<std::string, std::string> Folder() {
    std::map<std::string, std::string> all;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      all[name] =
          entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : ReadFile(name);
    }
    return all;
  }
};

// Each command refused where an output is one of its inputs, by name, by a
// hard link or by a symbolic one: exit 2, both names told, no file changed
// or left behind.
TEST_F(CommandOutputsTest, AnOutputThatIsAnInputIsRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* output;  // as the message names them
    const char* input;
  };
  const Case cases[] = {
      {{"patch", "--format", "ips", "o.bin", "m.bin", "o.bin"},
       "o.bin (PATCH)",
       "o.bin (ORIGINAL)"},
      {{"patch", "--format", "bps", "o.bin", "m.bin", "m.bin"},
       "m.bin (PATCH)",
       "m.bin (MODIFIED)"},
      {{"patch", "--format", "ips", "o.bin", "m.bin", "hard.bin"},
       "hard.bin (PATCH)",
       "o.bin (ORIGINAL)"},
      {{"apply", "p.ips", "p.ips"}, "p.ips (FILE)", "p.ips (PATCH)"},
      {{"apply", "-o", "p.ips", "p.ips", "o.bin"}, "p.ips (-o)", "p.ips (PATCH)"},
      {{"dump", "-o", "o.bin", "o.bin"}, "o.bin (-o)", "o.bin (FILE)"},
      {{"dump", "-o", "link.bin", "hard.bin"}, "link.bin (-o)", "hard.bin (FILE)"},
      {{"dump", "-t", "t.tbl", "-o", "t.tbl", "o.bin"}, "t.tbl (-o)", "t.tbl (TABLE)"},
      {{"dump", "-o", "ASCII.TBL", "o.bin"}, "ASCII.TBL (-o)", "ASCII.TBL (TABLE)"},
      {{"insert", "s.txt", "s.txt"}, "s.txt (FILE)", "s.txt (SCRIPT)"},
      {{"insert", "-t", "t.tbl", "s.txt", "t.tbl"}, "t.tbl (FILE)", "t.tbl (TABLE)"},
      {{"dte", "-t", "t.tbl", "--free", "80-8F", "-o", "t.tbl", "s.txt"},
       "t.tbl (-o)",
       "t.tbl (TABLE)"},
      {{"dte", "-t", "t.tbl", "--free", "80-8F", "-o", "s.txt", "m.bin", "s.txt"},
       "s.txt (-o)",
       "s.txt (SCRIPT)"},
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = Folder();
    const testing::Outcome run = testing::RunTavro(c.args);
    const std::string told = std::string(c.output) + " is the same file as " + c.input;
    EXPECT_EQ(run.code, 2) << c.args[0] << " " << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(told), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Folder(), before) << c.args[0] << " " << c.args.back();
  }
}

// Standard output appended to one of the inputs, as `>> FILE` makes it, is
// an output like any other.
TEST_F(CommandOutputsTest, StandardOutputOntoAnInputIsRefused) {
  const std::vector<std::vector<std::string>> runs = {
      {"dump", "o.bin"},
      {"find", "hello", "m.bin", "o.bin"},
      {"find", "hello", "ASCII.TBL"},
      {"relative", "hello", "o.bin"},
      {"pointers", "--end", "00", "o.bin"},
      {"dte", "-t", "t.tbl", "--free", "80-8F", "s.txt"},
      {"apply", "-o", "-", "p.ips", "o.bin"},
  };
  for (const std::vector<std::string>& args : runs) {
    const std::string& input = args.back();
    const std::map<std::string, std::string> before = Folder();
    EXPECT_EQ(RunAppendingTo(args, input), 2) << args[0];
    EXPECT_EQ(Folder(), before) << args[0];
  }
  // Appended to a file it does not read, the same command writes.
  WriteFile("found.txt", "");
  EXPECT_EQ(RunAppendingTo({"find", "hello", "o.bin"}, "found.txt"), 0);
  EXPECT_EQ(ReadFile("found.txt"), "o.bin:0x0\n");
}

// The file a command updates by design is its own output: insert's FILE,
// apply's FILE, and -o naming FILE itself (through a link too), which
// patches it in place, so that its other links see the change.
TEST_F(CommandOutputsTest, TheFileACommandUpdatesIsNoClash) {
  const std::string patched("hellO world\0bye now\0", 20);
  for (const char* out : {"o.bin", "hard.bin", "link.bin"}) {
    WriteFile("o.bin", std::string("hello world\0bye now\0", 20));
    const testing::Outcome run = testing::RunTavro({"apply", "-o", out, "p.ips", "o.bin"});
    ASSERT_EQ(run.code, 0) << out << ": " << run.err;
    EXPECT_EQ(ReadFile("o.bin"), patched) << out;
    EXPECT_EQ(ReadFile("hard.bin"), patched) << out << ": a link kept";
    EXPECT_TRUE(fs::is_symlink("link.bin")) << out;
  }
  const testing::Outcome applied = testing::RunTavro({"apply", "p.ips", "m.bin"});
  EXPECT_EQ(applied.code, 0) << applied.err;
  WriteFile("o.bin", std::string("hello world\0bye now\0", 20));
  const testing::Outcome inserted = testing::RunTavro({"insert", "s.txt", "hard.bin"});
  ASSERT_EQ(inserted.code, 0) << inserted.err;
  EXPECT_EQ(ReadFile("o.bin"), std::string("hello world\0bye all\0", 20));
}

TEST(OutputIsInput, NamesTheSameRegularFileOnly) {
  EXPECT_FALSE(OutputIsInput("/dev/null", "/dev/null")) << "a device is written into, not replaced";
  EXPECT_FALSE(OutputIsInput("no such file", "no such file"));
}

}  // namespace
}  // namespace tavro::app
