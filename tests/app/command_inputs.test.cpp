#include "app/command_inputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "support/app_fixture.h"
#include "support/feed_pipe.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

class CommandInputsTest : public testing::TempFolderTest {};

// /proc gives its files a size of 0; they are read to the end of their
// data by every command that reads a file, as a pipe named by its path is
// by the commands that only read it.
TEST_F(CommandInputsTest, FilesOfUnknownSizeAreReadToTheEndOfTheirData) {
  const std::string version = ReadFile("/proc/version");
  ASSERT_TRUE(version.starts_with("Linux version")) << version;
  const std::string size = std::to_string(version.size());
  WriteFile("empty.bin", "");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"find", "Linux version", "/proc/version"}, "/proc/version:0x0\n"},
      {{"find", "-c", "Linux", "/proc/version", "/proc/self/status"},
       "/proc/version:1\n/proc/self/status:0\n"},
      {{"dump", "--to", size, "/proc/version"}, "@@ 0x00000000 " + size + "\n"},
      {{"patch", "empty.bin", "/proc/version", "p.bps"}, ""},
      {{"apply", "-o", "out.bin", "p.bps", "empty.bin"}, ""},
  };
  for (const Case& c : cases) {
    const testing::Outcome run = testing::RunTavro(c.args);
    EXPECT_EQ(run.code, 0) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args[0] << ": " << run.out;
  }
  EXPECT_EQ(ReadFile("out.bin"), version);

  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  std::thread writer = testing::FeedPipe("pipe", "0123 Linux version 456");
  const testing::Outcome found = testing::RunTavro({"find", "Linux version", "pipe"});
  writer.join();
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.out, "pipe:0x5\n");
  // A FILE written back cannot be a pipe: refused before anything is read.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"apply", "p.bps", "pipe"}, {"insert", "empty.bin", "pipe"}}) {
    const testing::Outcome refused = testing::RunTavro(args);
    EXPECT_EQ(refused.code, 2) << args[0];
    EXPECT_NE(refused.err.find("pipe is a pipe, not a regular file"), std::string::npos)
        << refused.err;
  }
}

}  // namespace
}  // namespace tavro::app
