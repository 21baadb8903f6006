#include "files/spool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/output.h"
#include "support/app_fixture.h"

namespace tavro::files {
namespace {

namespace fs = std::filesystem;

// $TMPDIR pointed at a folder of the test's own while it lives.
class SpoolTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) {
      old_ = old;
    }
    fs::create_directory("tmp");
    ::setenv("TMPDIR", fs::absolute("tmp").c_str(), 1);
  }
  void TearDown() override {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
    TempFolderTest::TearDown();
  }

 private:
  std::string old_;
};

// What is written reads back at any offset and copies out whole, pieces
// larger than one copy's included, and the spool leaves no name behind.
TEST_F(SpoolTest, HoldsWhatIsWrittenAndLeavesNothingBehind) {
  std::vector<uint8_t> bytes((size_t{3} << 20) + 17);
  for (size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<uint8_t>(k * 31 + k / 7);
  }
  {
    Spool spool;
    spool.Write(std::span(bytes).first(5));
    spool.Write(std::span(bytes).subspan(5));
    std::vector<uint8_t> back(9);
    spool.ReadBack(int64_t{2} << 20, back);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + (ptrdiff_t{2} << 20)));
    EXPECT_TRUE(fs::is_empty("tmp"));

    Output out("copy.bin");
    spool.CopyTo(out);
    out.Commit();
  }
  const std::string copy = ReadFile("copy.bin");
  EXPECT_EQ(copy, std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// Reading back past what was written is an I/O error that names the
// temporary folder, not a short read passed on.
TEST_F(SpoolTest, ReadingPastWhatWasWrittenIsAnError) {
  Spool spool;
  spool.Write(std::vector<uint8_t>{1, 2, 3});
  std::vector<uint8_t> back(4);
  try {
    spool.ReadBack(0, back);
    FAIL() << "read back more than was written";
  } catch (const base::RuntimeError& e) {
    EXPECT_EQ(e.code(), base::ErrorCode::kDeviceIoError);
    EXPECT_NE(std::string(e.what()).find("a temporary file in "), std::string::npos) << e.what();
  }
}

// A temporary folder that is not there is told, by name.
TEST_F(SpoolTest, AMissingTemporaryFolderIsTold) {
  ::setenv("TMPDIR", fs::absolute("gone").c_str(), 1);
  try {
    Spool spool;
    FAIL() << "made a spool in a missing folder";
  } catch (const base::RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("gone"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tavro::files
