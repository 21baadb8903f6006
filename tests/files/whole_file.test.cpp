#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "files/whole_file.h"
#include "support/app_fixture.h"
#include "support/feed_pipe.h"

namespace tavro::files {
namespace {

class ReadWholeFileTest : public testing::TempFolderTest {};

std::string ReadByStream(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Files whose size the system gives as 0 hold data all the same: read to
// the end of it.
TEST_F(ReadWholeFileTest, AFileThatSaysItIsEmptyIsReadToItsEnd) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/version", &st), 0);
  ASSERT_EQ(st.st_size, 0);
  const std::string version = ReadByStream("/proc/version");
  ASSERT_FALSE(version.empty());
  const std::vector<uint8_t> bytes = ReadWholeFile("/proc/version");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), version);
  EXPECT_EQ(ReadWholeText("/proc/version"), version);
  WriteFile("empty.bin", "");
  EXPECT_TRUE(ReadWholeFile("empty.bin").empty());
}

// A pipe named by its path is read where that is asked for, its writer
// waited for, to the end of all that is written: more than a pipe holds.
TEST_F(ReadWholeFileTest, APipeIsReadToItsEndWhereAsked) {
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  try {
    ReadWholeFile("pipe");
    ADD_FAILURE() << "a pipe read where it is not asked for";
  } catch (const base::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("is a pipe, not a regular file"), std::string::npos)
        << e.what();
  }
  std::string data(1 << 20, '\0');
  for (size_t k = 0; k < data.size(); ++k) {
    data[k] = static_cast<char>(k * 7 / 3);
  }
  std::thread writer = testing::FeedPipe("pipe", data);
  const std::vector<uint8_t> bytes = ReadWholeFile("pipe", {.pipes = true});
  writer.join();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);
}

// A limit refuses a regular file larger than it before reading any, and
// cuts at it a file whose size is not known: a pipe that goes on past it.
TEST_F(ReadWholeFileTest, ALimitRefusesALargerFileAndCutsAPipe) {
  const std::string data = "0123456789abcdef";
  WriteFile("long.txt", data);
  const LimitedText refused = ReadTextUpTo("long.txt", 10);
  EXPECT_EQ(refused.too_large, 16);
  EXPECT_EQ(refused.text, "");
  const LimitedText read = ReadTextUpTo("long.txt", 16);
  EXPECT_EQ(read.too_large, 0);
  EXPECT_EQ(read.text, data);
  EXPECT_FALSE(ReadTextUpToIfPresent("missing.txt", 16));
  EXPECT_EQ(ReadTextUpToIfPresent("long.txt", 100).value().text, data);
  EXPECT_THROW(ReadTextUpToIfPresent("nowhere/long.txt", 16), base::RuntimeError)
      << "only a missing file is nothing, not a missing folder";

  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  // Less than the pipe holds, so that its writer is done before the read is.
  const std::string piped(std::string(40000, 'x') + "past the limit");
  std::thread writer = testing::FeedPipe("pipe", piped);
  const LimitedText got = ReadTextUpTo("pipe", 40000, {.pipes = true});
  writer.join();
  EXPECT_EQ(got.too_large, 0);
  EXPECT_EQ(got.text, piped.substr(0, 40000));
}

// A size other than 0 that the data does not fill is a file that changed
// while it was read, as before: /sys gives 4096 for a line of text.
TEST_F(ReadWholeFileTest, DataShorterThanAKnownSizeIsAChangedFile) {
  const char* const name = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat st {};
  if (::stat(name, &st) != 0 || st.st_size == 0 ||
      ReadByStream(name).size() == static_cast<size_t>(st.st_size)) {
    GTEST_SKIP() << name << " is not a file whose data is shorter than its size here";
  }
  try {
    ReadWholeFile(name);
    ADD_FAILURE() << name << " read as whole";
  } catch (const base::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("changed while it was read"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace tavro::files
