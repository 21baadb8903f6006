#include "files/working_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/app_fixture.h"

namespace tavro::files {
namespace {

namespace fs = std::filesystem;
using base::ErrorCode;
using base::RuntimeError;

// Runs each test in a fresh directory of its own, as the program runs in the
// user's current directory.
class WorkingCopyTest : public tavro::testing::TempFolderTest {};

std::vector<uint8_t> AsBytes(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST_F(WorkingCopyTest, OpenCreatesAMissingWorkingCopyEmpty) {
  WorkingCopy copy;
  copy.Open();
  EXPECT_TRUE(copy.is_open());
  EXPECT_EQ(copy.Length(), 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("Temp.dat")));
  EXPECT_FALSE(copy.modified());
}

TEST_F(WorkingCopyTest, OpenKeepsAnExistingWorkingCopy) {
  WriteFile("Temp.dat", "hello");
  WorkingCopy copy;
  copy.Open();
  EXPECT_EQ(copy.Length(), 5);
  copy.Open();  // reopening an open copy is allowed
  EXPECT_EQ(copy.Length(), 5);
}

TEST_F(WorkingCopyTest, RefusesWhatIsNotARegularFileAndTouchesNothing) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* kind;
  };
  const Case cases[] = {
      {"link to a file", [] { fs::create_symlink("victim", "Temp.dat"); }, "a symbolic link"},
      {"dangling link", [] { fs::create_symlink("missing", "Temp.dat"); }, "a symbolic link"},
      {"link to a directory", [] { fs::create_symlink(".", "Temp.dat"); }, "a symbolic link"},
      {"directory", [] { fs::create_directory("Temp.dat"); }, "a directory"},
      {"pipe", [] { ASSERT_EQ(::mkfifo("Temp.dat", 0600), 0); }, "a pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("victim", "precious");
    c.plant();
    WorkingCopy copy;
    try {
      copy.Open();
      ADD_FAILURE() << "opened";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), ErrorCode::kPathFileAccessError);
      EXPECT_EQ(std::string(e.what()),
                std::string("Temp.dat is ") + c.kind + ", not a regular file");
    }
    EXPECT_FALSE(copy.is_open());
    EXPECT_EQ(ReadFile("victim"), "precious");
    EXPECT_FALSE(fs::exists("missing"));
    fs::remove_all("Temp.dat");
  }
}

TEST_F(WorkingCopyTest, ReadsZerosPastTheEndAndWritesLengthenTheFile) {
  WriteFile("Temp.dat", "abc");
  WorkingCopy copy;
  copy.Open();

  std::vector<uint8_t> page(6, 0xEE);
  copy.ReadAt(1, page);  // offsets count from 0
  EXPECT_EQ(page, (std::vector<uint8_t>{'b', 'c', 0, 0, 0, 0}));
  EXPECT_EQ(copy.ReadSome(1, page), 2u);
  EXPECT_EQ(copy.ReadSome(99, page), 0u);

  copy.WriteAt(5, AsBytes("XY"));
  EXPECT_EQ(copy.Length(), 7);
  EXPECT_EQ(ReadFile("Temp.dat"), std::string("abc\0\0XY", 7));
  copy.WriteAt(0, AsBytes("Z"));
  EXPECT_EQ(ReadFile("Temp.dat"), std::string("Zbc\0\0XY", 7));
}

TEST_F(WorkingCopyTest, ModifiedLastsUntilMarkedSavedEvenAcrossReopening) {
  WorkingCopy copy;
  copy.Open();
  copy.WriteAt(0, AsBytes("a"));
  EXPECT_TRUE(copy.modified());
  copy.Close();
  copy.Open();  // as after a failed Save: the changes are still unsaved
  EXPECT_TRUE(copy.modified());
  copy.MarkSaved();
  EXPECT_FALSE(copy.modified());
}

// The record beside the working copy is on disk before the first unsaved
// byte is written and goes only after the save, so that a run that ends at
// any moment in between leaves it for the next run to find.
TEST_F(WorkingCopyTest, TheRecordOfUnsavedEditsOutlivesTheRun) {
  WriteFile("Temp.dat", "abc");
  {
    WorkingCopy copy;
    copy.Open();
    EXPECT_FALSE(copy.modified());
    EXPECT_FALSE(fs::exists(copy.record_path()));
    copy.WriteAt(0, AsBytes("Z"));
    EXPECT_TRUE(fs::exists("Temp.dat.unsaved"));
  }  // ends without a save
  WorkingCopy next;
  EXPECT_TRUE(next.modified()) << "before it is even opened";
  next.Open();
  next.WriteAt(1, AsBytes("Y"));
  next.MarkSaved();
  EXPECT_FALSE(next.modified());
  EXPECT_FALSE(fs::exists("Temp.dat.unsaved"));
  EXPECT_EQ(ReadFile("Temp.dat"), "ZYc");
}

TEST_F(WorkingCopyTest, NoEditWithoutItsRecord) {
  WriteFile("Temp.dat", "abc");
  fs::create_directory("Temp.dat.unsaved");  // stands where the record must go
  WorkingCopy copy;
  copy.Open();
  try {
    copy.WriteAt(0, AsBytes("Z"));
    ADD_FAILURE() << "written without a record";
  } catch (const RuntimeError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot record the unsaved edits"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(ReadFile("Temp.dat"), "abc");
}

TEST_F(WorkingCopyTest, ASecondProgramInTheFolderIsRefused) {
  std::optional<WorkingCopyLock> first;
  first.emplace();
  try {
    WorkingCopyLock second;
    ADD_FAILURE() << "two locks on one working copy";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Temp.dat in this folder is in use by another Tavro; end that one first or start "
              "in another folder");
  }
  // Another folder is free, and so is this one once the first has ended.
  fs::create_directory("other");
  WorkingCopyLock elsewhere("other/Temp.dat");
  first.reset();
  EXPECT_NO_THROW(WorkingCopyLock());
}

TEST_F(WorkingCopyTest, AFailedWriteLeavesTheCopyOpenAndUnmodified) {
  WriteFile("Temp.dat", "abc");
  WorkingCopy copy;
  copy.Open();

  bool threw = false;
  {
    // A file size limit makes the write fail as a full disk does.
    tavro::testing::ScopedFileSizeLimit limit(4096);
    try {
      copy.WriteAt(4999, AsBytes("x"));
    } catch (const RuntimeError& e) {
      threw = true;
      EXPECT_EQ(e.code(), ErrorCode::kDiskFull);
    }
  }

  EXPECT_TRUE(threw);
  EXPECT_TRUE(copy.is_open());
  EXPECT_FALSE(copy.modified());
  EXPECT_FALSE(fs::exists(copy.record_path()));
  EXPECT_EQ(copy.Length(), 3);
}

// A first write that stops part way has changed the copy: its record stays.
TEST_F(WorkingCopyTest, AWriteThatFailsPartWayKeepsItsRecord) {
  WriteFile("Temp.dat", "abc");
  WorkingCopy copy;
  copy.Open();
  {
    tavro::testing::ScopedFileSizeLimit limit(4096);
    EXPECT_THROW(copy.WriteAt(4090, AsBytes("0123456789")), RuntimeError);
  }
  EXPECT_EQ(copy.Length(), 4096);
  EXPECT_TRUE(copy.modified());
  EXPECT_TRUE(fs::exists(copy.record_path()));
}

TEST_F(WorkingCopyTest, AClosedCopyIsBadFileNameOrNumber) {
  WriteFile("Temp.dat", "abc");
  WorkingCopy copy;
  copy.Open();
  copy.Close();
  copy.Close();  // a second close does nothing
  std::vector<uint8_t> byte(1);
  const std::function<void()> uses[] = {
      [&] { copy.Length(); },
      [&] { copy.ReadAt(0, byte); },
      [&] { copy.WriteAt(0, byte); },
  };
  for (const auto& use : uses) {
    try {
      use();
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), ErrorCode::kBadFileNameOrNumber);
    }
  }
  EXPECT_EQ(ReadFile("Temp.dat"), "abc");
}

}  // namespace
}  // namespace tavro::files
