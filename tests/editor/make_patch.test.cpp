#include "editor/make_patch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "patch/patch.h"
#include "support/app_fixture.h"
#include "support/bytes.h"

namespace tavro::editor {
namespace {

using host::Event;
using testing::BytesOf;

TEST(OfferedPatchName, ReplacesTheExtensionOfTheNameOnly) {
  const struct {
    const char* file;
    const char* offered;
  } cases[] = {
      {"game.sfc", "game.bps"},
      {"roms/game.v1.sfc", "roms/game.v1.bps"},
      {"game", "game.bps"},
      {"game.", "game.bps"},
      {"roms.old/game", "roms.old/game.bps"},
      {".profile", ".profile.bps"},
      {"roms/.hidden", "roms/.hidden.bps"},
      {"/abs/path/x.gb", "/abs/path/x.bps"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OfferedPatchName(c.file), c.offered) << c.file;
  }
}

class MakePatchTest : public testing::AppTest {
 protected:
  // Opens `name` holding `bytes`, and overtypes its first byte with Z.
  void OpenAndEdit(const std::string& name, const std::string& bytes) {
    WriteFile(name, bytes);
    StartWith("");
    OpenNamed(name);
    Run();
    TypeFirstByte('Z');
  }
};

// The patch offered beside the file turns the file, as it is on disk, into
// the working copy with its edit.
TEST_F(MakePatchTest, APatchFromTheFileToTheWorkingCopy) {
  OpenAndEdit("game.sfc", std::string(500, 'a'));
  backend.Record();
  Choose('f', 'p');
  backend.Enter();  // the name offered
  Run();
  EXPECT_TRUE(backend.Showed("game.bps"));
  ASSERT_TRUE(std::filesystem::exists("game.bps"));
  EXPECT_EQ(ReadFile("game.sfc"), std::string(500, 'a')) << "the file stays as it was";
  const std::string edited = "Z" + std::string(499, 'a');
  EXPECT_EQ(patch::Apply(BytesOf(ReadFile("game.bps")), BytesOf(ReadFile("game.sfc"))),
            BytesOf(edited));
  EXPECT_NE(form.label("Status").caption_utf8().find("Patch written: game.bps"), std::string::npos);

  // Another name, IPS by its extension; and a name that exists is asked about.
  Choose('f', 'p');
  backend.Type(std::string(8, '\b'));  // the name offered, erased
  backend.Answer("en.ips");
  Run();
  EXPECT_EQ(patch::Apply(BytesOf(ReadFile("en.ips")), BytesOf(ReadFile("game.sfc"))),
            BytesOf(edited));
  WriteFile("keep.bps", "mine");
  backend.Record();
  Choose('f', 'p');
  backend.Type(std::string(8, '\b'));
  backend.Answer("keep.bps");
  backend.Type("n");
  Run();
  EXPECT_TRUE(backend.Showed("keep.bps exists. Replace it?"));
  EXPECT_EQ(ReadFile("keep.bps"), "mine");
}

TEST_F(MakePatchTest, WithoutAFileOrADifferenceNothingIsMade) {
  WriteFile("Temp.dat", "abc");
  Start();
  backend.Record();
  Choose('f', 'p');
  backend.Enter();
  Run();
  EXPECT_TRUE(backend.Showed("Open a file first."));

  WriteFile("same.bin", "same");
  OpenNamed("same.bin");
  Run();
  backend.Record();
  Choose('f', 'p');
  backend.Enter();  // same.bps
  backend.Enter();  // the box that says why not
  Run();
  EXPECT_TRUE(backend.Showed("no patch made."));
  EXPECT_FALSE(std::filesystem::exists("same.bps"));
  Choose('f', 'p');
  backend.Type(std::string(8, '\b'));
  backend.Answer("same.txt");
  backend.Enter();
  Run();
  EXPECT_FALSE(std::filesystem::exists("same.txt"));
}

// A patch named as the file it is made from, or as the working copy, by a
// link too, would replace what it is made of: refused, nothing written.
TEST_F(MakePatchTest, APatchOverTheFilesItIsMadeOfIsRefused) {
  OpenAndEdit("game.bin", std::string(300, 'a'));
  std::filesystem::create_hard_link("game.bin", "game.bps");
  std::filesystem::create_symlink("Temp.dat", "copy.ips");
  const std::string working_copy = ReadFile("Temp.dat");
  const struct {
    const char* name;
    const char* told;
  } cases[] = {
      {"game.bps", "game.bps is the file being edited, game.bin:"},
      {"copy.ips", "copy.ips is the working copy:"},
  };
  for (const auto& c : cases) {
    backend.Record();
    Choose('f', 'p');
    backend.Type(std::string(8, '\b'));
    backend.Answer(c.name);
    backend.Enter();  // the box that says why not
    Run();
    EXPECT_TRUE(backend.Showed(c.told)) << c.name;
    EXPECT_TRUE(backend.Showed("no patch made.")) << c.name;
    EXPECT_EQ(ReadFile("game.bin"), std::string(300, 'a')) << c.name;
    EXPECT_EQ(ReadFile("Temp.dat"), working_copy) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink("copy.ips"));
    EXPECT_EQ(backend.queued(), 0u);
  }
}

}  // namespace
}  // namespace tavro::editor
