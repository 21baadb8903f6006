#include "files/file_in_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "support/app_fixture.h"
#include "support/feed_pipe.h"

namespace tavro::files {
namespace {

class FileInPlaceTest : public testing::TempFolderTest {
 protected:
  static std::string ReadAll(FileInPlace& file) {
    std::vector<uint8_t> bytes(static_cast<size_t>(file.size()) + 10);
    const size_t n = file.reader()(0, bytes);
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
  }
};

// A regular file is read where it lies, from any offset, and its holes are
// told; reads past its end give nothing.
TEST_F(FileInPlaceTest, AFileIsReadWhereItLiesWithItsHoles) {
  constexpr int64_t kData = int64_t{4} << 20;
  {
    std::ofstream out("sparse.bin", std::ios::binary);
    out.seekp(kData);
    out << "text";
  }
  FileInPlace file("sparse.bin", {});
  EXPECT_FALSE(file.held());
  ASSERT_EQ(file.size(), kData + 4);
  std::vector<uint8_t> out(8, 0xEE);
  EXPECT_EQ(file.reader()(kData - 2, out), 6u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 6), std::string("\0\0text", 6));
  EXPECT_EQ(file.reader()(kData + 4, out), 0u);
  EXPECT_EQ(file.read_error(), 0);
  if (file.NextData(0) == 0) {
    GTEST_SKIP() << "no holes on this file system";
  }
  EXPECT_EQ(file.NextHole(0), 0);
  EXPECT_LE(file.NextData(0), kData);
  EXPECT_GT(file.NextData(0), 0);
  EXPECT_EQ(file.NextHole(kData), kData + 4) << "the end counts as a hole";
}

// A file whose size the system does not know is held in memory and read
// from there: a file under /proc, and a pipe where it is taken.
TEST_F(FileInPlaceTest, AFileOfUnknownSizeIsHeld) {
  FileInPlace proc("/proc/version", {});
  EXPECT_TRUE(proc.held());
  EXPECT_GT(proc.size(), 0);
  EXPECT_EQ(ReadAll(proc), ReadFile("/proc/version"));

  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  EXPECT_THROW(FileInPlace("pipe", {}), base::RuntimeError);
  std::thread writer = testing::FeedPipe("pipe", "piped text");
  FileInPlace piped("pipe", {.pipes = true});
  writer.join();
  EXPECT_TRUE(piped.held());
  EXPECT_EQ(piped.size(), 10);
  EXPECT_EQ(ReadAll(piped), "piped text");
  std::vector<uint8_t> out(4);
  EXPECT_EQ(piped.reader()(6, out), 4u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "text");
}

}  // namespace
}  // namespace tavro::files
