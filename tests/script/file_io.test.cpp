#include "script/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/error.h"
#include "support/app_fixture.h"

namespace tavro::script {
namespace {

class ReplaceFileTest : public testing::TempFolderTest {
 protected:
  static std::vector<uint8_t> Data(size_t size) {
    std::vector<uint8_t> data(size);
    for (size_t k = 0; k < size; ++k) {
      data[k] = static_cast<uint8_t>(k * 7);
    }
    return data;
  }
  // Nothing but the file (and what the test made) is left in the folder.
  void ExpectNoTemporaryFiles() {
    for (const auto& entry : std::filesystem::directory_iterator(dir())) {
      EXPECT_EQ(entry.path().filename().string().find(".tavro-"), std::string::npos)
          << entry.path();
    }
  }
};

TEST_F(ReplaceFileTest, FollowsLinksAndKeepsPermissions) {
  WriteFile("game.bin", "old");
  ASSERT_EQ(::chmod("game.bin", 0640), 0);
  std::filesystem::create_symlink("game.bin", "link.bin");
  ReplaceFile("link.bin", Data(100));
  EXPECT_TRUE(std::filesystem::is_symlink("link.bin"));
  const std::vector<uint8_t> data = Data(100);
  EXPECT_EQ(ReadFile("game.bin"), std::string(data.begin(), data.end()));
  struct stat st {};
  ASSERT_EQ(::stat("game.bin", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ReplaceFileTest, AFullDiskLeavesTheOldFileWhole) {
  const std::string old = Bytes(4096);
  WriteFile("game.bin", old);
  {
    testing::ScopedFileSizeLimit limit(8192);
    EXPECT_THROW(ReplaceFile("game.bin", Data(64 * 1024)), base::RuntimeError);
  }
  EXPECT_EQ(ReadFile("game.bin"), old);
  ExpectNoTemporaryFiles();
}

// The disk fills up while the new file beside the old one is written.
class FullDiskOps : public files::FileOps {
 public:
  ssize_t CopyRange(int, off_t*, int, off_t*, size_t) const override {
    errno = ENOSPC;
    return -1;
  }
  ssize_t WriteAt(int, const void*, size_t, off_t) const override {
    errno = ENOSPC;
    return -1;
  }
};

TEST_F(ReplaceFileTest, AFullDiskBesideTheFileLeavesItWhole) {
  const std::string old = Bytes(4096);
  WriteFile("game.bin", old);
  EXPECT_THROW(ReplaceFile("game.bin", Data(64 * 1024), FullDiskOps()), base::RuntimeError);
  EXPECT_EQ(ReadFile("game.bin"), old);
  ExpectNoTemporaryFiles();
}

}  // namespace
}  // namespace tavro::script
