#include "files/same_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "support/app_fixture.h"

namespace tavro::files {
namespace {

class StatusOfTest : public testing::TempFolderTest {};

// What a name reaches, links followed or not, and why nothing when none.
TEST_F(StatusOfTest, TellsTheKindAndTheFileBehindEachName) {
  WriteFile("story.dat", "hello");
  std::filesystem::create_directory("adir");
  std::filesystem::create_symlink("story.dat", "link");
  std::filesystem::create_hard_link("story.dat", "hard");
  std::filesystem::create_symlink("missing.dat", "dangling");
  struct Case {
    const char* name;
    bool follow_links;
    bool found;
    bool regular;
    bool folder;
  };
  const Case cases[] = {
      {"story.dat", true, true, true, false},     {"adir", true, true, false, true},
      {"link", true, true, true, false},          {"link", false, true, false, false},
      {"dangling", true, false, false, false},    {"dangling", false, true, false, false},
      {"missing.dat", true, false, false, false},
  };
  for (const Case& c : cases) {
    errno = 0;
    const std::optional<FileStatus> st = StatusOf(c.name, c.follow_links);
    ASSERT_EQ(st.has_value(), c.found) << c.name << " " << c.follow_links;
    if (st) {
      EXPECT_EQ(st->regular(), c.regular) << c.name << " " << c.follow_links;
      EXPECT_EQ(st->folder(), c.folder) << c.name << " " << c.follow_links;
    } else {
      EXPECT_EQ(errno, ENOENT) << c.name;
    }
  }
  EXPECT_EQ(StatusOf("link")->id, StatusOf("story.dat")->id);
  EXPECT_EQ(StatusOf("hard")->id, StatusOf("story.dat")->id);
  EXPECT_NE(StatusOf("link", false)->id, StatusOf("story.dat")->id);
  EXPECT_NE(StatusOf("adir")->id, StatusOf("story.dat")->id);
}

}  // namespace
}  // namespace tavro::files
