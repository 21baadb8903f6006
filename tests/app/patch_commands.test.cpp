#include "app/patch_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/app_fixture.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

class PatchCommandTest : public testing::TempFolderTest {};

// The whole round on the command line, both formats: patch, apply into a
// copy of the original, apply with -o; what each says and exits with.
TEST_F(PatchCommandTest, PatchThenApplyGivesTheModifiedFile) {
  std::string original(70'000, 'a');
  for (size_t k = 0; k < original.size(); k += 97) {
    original[k] = static_cast<char>('b' + k % 20);
  }
  std::string modified = original;
  modified.replace(100, 5, "HELLO");
  modified.replace(40'000, 3000, original.substr(1000, 3000));  // a block moved
  modified += "more";
  WriteFile("game.bin", original);
  WriteFile("game-en.bin", modified);
  for (const char* patch : {"en.ips", "en.bps"}) {
    const testing::Outcome made = testing::RunTavro({"patch", "game.bin", "game-en.bin", patch});
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.err, "");
    std::filesystem::copy_file("game.bin", "copy.bin",
                               std::filesystem::copy_options::overwrite_existing);
    const testing::Outcome applied = testing::RunTavro({"apply", patch, "copy.bin"});
    ASSERT_EQ(applied.code, 0) << applied.err;
    EXPECT_EQ(ReadFile("copy.bin"), modified) << patch;
    const testing::Outcome out = testing::RunTavro({"apply", "-o", "out.bin", patch, "game.bin"});
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_EQ(ReadFile("out.bin"), modified) << patch;
    EXPECT_EQ(ReadFile("game.bin"), original) << "-o leaves FILE as it is";
  }
  EXPECT_LT(std::filesystem::file_size("en.bps"), 200u) << "the moved block is a copy";
}

TEST_F(PatchCommandTest, RefusalsWriteNothing) {
  WriteFile("a.bin", std::string(1000, 'a'));
  WriteFile("b.bin", std::string(1000, 'a') + "b");
  WriteFile("other.bin", std::string(999, 'a') + "x");
  ASSERT_EQ(testing::RunTavro({"patch", "a.bin", "b.bin", "p.bps"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* told;
  };
  const Case cases[] = {
      {{"patch", "a.bin", "a.bin", "same.bps"}, 1, "are identical: no patch written"},
      {{"patch", "a.bin", "b.bin", "p.patch"}, 2, "--format ips or bps"},
      {{"patch", "--format", "zip", "a.bin", "b.bin", "p"}, 2, "--format takes ips or bps"},
      {{"patch", "a.bin", "b.bin"}, 2, "patch needs ORIGINAL, MODIFIED and PATCH"},
      {{"apply", "p.bps", "other.bin"}, 2, "for another file"},
      {{"apply", "a.bin", "other.bin"}, 2, "not a patch"},
      {{"apply", "-o", "/dev/full", "p.bps", "a.bin"}, 2, "Disk full"},
      {{"apply", "missing.bps", "a.bin"}, 2, "missing.bps: File not found"},
  };
  for (const Case& c : cases) {
    const testing::Outcome run = testing::RunTavro(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[0] << " " << c.args[1] << ": " << run.err;
    EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists("same.bps"));
  EXPECT_FALSE(std::filesystem::exists("p.patch"));
  EXPECT_EQ(ReadFile("other.bin"), std::string(999, 'a') + "x");
  EXPECT_EQ(ReadFile("a.bin"), std::string(1000, 'a'));
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tavro-")) << entry.path();
  }
}

}  // namespace
}  // namespace tavro::app
