#include "files/write_changes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/journal.h"
#include "support/app_fixture.h"
#include "support/unprivileged.h"

namespace tavro::files {
namespace {

namespace fs = std::filesystem;

class WriteChangesTest : public testing::TempFolderTest {
 protected:
  static std::vector<uint8_t> Data(size_t size, int seed = 7) {
    std::vector<uint8_t> data(size);
    for (size_t k = 0; k < size; ++k) {
      data[k] = static_cast<uint8_t>(k * seed);
    }
    return data;
  }
  static std::string Text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
  }
  // Nothing but the file (and what the test made) is left in the folder.
  void ExpectNoTemporaryFiles() {
    for (const auto& entry : fs::directory_iterator(dir())) {
      EXPECT_EQ(entry.path().filename().string().find("tavro-"), std::string::npos) << entry.path();
    }
  }
  // Writes `after` over the file of `before` through the changes between them.
  static void Write(const std::string& name,
                    const std::vector<uint8_t>& before,
                    const std::vector<uint8_t>& after,
                    const files::FileOps& ops = files::SystemFileOps()) {
    WriteChanges(name, before, Differences(before, after), ops);
  }
};

// Scattered changes: every 1,000th byte, and a run in the middle.
std::vector<uint8_t> Changed(std::vector<uint8_t> data) {
  for (size_t k = 0; k < data.size(); k += 1000) {
    data[k] ^= 0xFF;
  }
  std::fill(data.begin() + 5000, data.begin() + 5100, uint8_t{0x20});
  return data;
}

// Changes given as they come, gathered a MiB at a time: small ones close
// together, one longer than a MiB across the pieces' edges, more than a MiB
// left as it was, one at the very end; begun again halfway, and left
// uncommitted.
TEST_F(WriteChangesTest, ChangesGivenAsTheyComeMakeTheNewFile) {
  const std::vector<uint8_t> old = Data((size_t{4} << 20) + 4321);
  std::vector<uint8_t> after = old;
  for (size_t k = 17; k < (size_t{1} << 20) + 5000; k += 777) {
    after[k] ^= 0x5A;
  }
  for (size_t k = size_t{3} << 19; k < size_t{11} << 18; ++k) {
    after[k] ^= 0xFF;
  }
  after.back() ^= 0xFF;
  const std::vector<Change> changes = Differences(old, after);
  ASSERT_GT(changes.size(), 1000u);
  const FileBytes bytes(old);
  WriteFile("game.bin", Text(old));
  {
    ChangeWriter writer("game.bin", bytes);
    ASSERT_TRUE(writer.streams());
    for (size_t k = 0; k < changes.size() / 2; ++k) {
      writer.Add(changes[k]);
    }
    EXPECT_TRUE(ReadFile("game.bin") == Text(old)) << "the old file changed before the commit";
  }
  EXPECT_TRUE(ReadFile("game.bin") == Text(old)) << "an uncommitted writer changed the file";
  ExpectNoTemporaryFiles();
  ChangeWriter writer("game.bin", bytes);
  for (size_t k = 0; k < changes.size() / 3; ++k) {
    writer.Add(changes[k]);
  }
  writer.Restart();
  for (const Change& change : changes) {
    writer.Add(change);
  }
  writer.Commit();
  EXPECT_TRUE(ReadFile("game.bin") == Text(after)) << "not the new bytes";
  ExpectNoTemporaryFiles();
}

TEST_F(WriteChangesTest, FollowsLinksAndKeepsPermissions) {
  const std::vector<uint8_t> old = Data(10000);
  WriteFile("game.bin", Text(old));
  ASSERT_EQ(::chmod("game.bin", 0640), 0);
  fs::create_symlink("game.bin", "link.bin");
  Write("link.bin", old, Changed(old));
  EXPECT_TRUE(fs::is_symlink("link.bin"));
  EXPECT_TRUE(ReadFile("game.bin") == Text(Changed(old))) << "not the new bytes";
  struct stat st {};
  ASSERT_EQ(::stat("game.bin", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ExpectNoTemporaryFiles();
}

TEST_F(WriteChangesTest, AFullDiskLeavesTheOldFileWhole) {
  const std::vector<uint8_t> old = Data(64 * 1024);
  WriteFile("game.bin", Text(old));
  {
    testing::ScopedFileSizeLimit limit(8192);
    EXPECT_THROW(Write("game.bin", old, Changed(old)), base::RuntimeError);
  }
  EXPECT_TRUE(ReadFile("game.bin") == Text(old)) << "not the old bytes";
  ExpectNoTemporaryFiles();
}

// Makes the disk's calls fail or the program stop at a step, counting them.
class StepOps : public files::FileOps {
 public:
  enum class At { kFail, kCrash };
  int stop_at = -1;
  At how = At::kFail;
  mutable int steps = 0;

  int CreateNew(const char* path, mode_t mode) const override {
    return Step() ? files::FileOps::CreateNew(path, mode) : -1;
  }
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) const override {
    // A few bytes at a time, so that a crash may come in the middle of a change.
    return Step() ? files::FileOps::WriteAt(fd, data, std::min<size_t>(size, 700), offset) : -1;
  }
  int Truncate(int fd, off_t length) const override {
    return Step() ? files::FileOps::Truncate(fd, length) : -1;
  }
  int Sync(int fd) const override { return Step() ? files::FileOps::Sync(fd) : -1; }
  int Rename(const char* from, const char* to) const override {
    return Step() ? files::FileOps::Rename(from, to) : -1;
  }

 private:
  bool Step() const {
    if (steps++ != stop_at) {
      return true;
    }
    if (how == At::kCrash) {
      ::_exit(99);  // as a kill would stop it: no clean-up of any kind
    }
    errno = ENOSPC;
    return false;
  }
};

TEST_F(WriteChangesTest, AFileWithASecondLinkIsChangedInPlaceUnderAJournal) {
  const std::vector<uint8_t> old = Data(20000);
  WriteFile("game.bin", Text(old));
  fs::create_hard_link("game.bin", "other.bin");
  struct stat before {};
  ASSERT_EQ(::stat("game.bin", &before), 0);
  const ino_t inode = before.st_ino;
  StepOps count;
  Write("game.bin", old, Changed(old), count);
  EXPECT_TRUE(ReadFile("other.bin") == Text(Changed(old))) << "written in place, both names";
  struct stat st {};
  ASSERT_EQ(::stat("game.bin", &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_FALSE(fs::exists(files::JournalPath("./game.bin")));
  ExpectNoTemporaryFiles();
  EXPECT_GT(count.steps, 10);
}

// A kill between any two steps of a write in place: the next program to
// meet the file puts the old bytes back, so the file is the old one or the
// new one, never a mix.
TEST_F(WriteChangesTest, AKillBetweenAnyTwoStepsIsTakenBackWhole) {
  const std::vector<uint8_t> old = Data(20000);
  const std::vector<uint8_t> changed = Changed(old);
  WriteFile("game.bin", Text(old));
  fs::create_hard_link("game.bin", "other.bin");
  StepOps count;
  Write("game.bin", old, changed, count);
  const int steps = count.steps;
  for (int stop = 0; stop < steps; ++stop) {
    SCOPED_TRACE("killed at step " + std::to_string(stop));
    WriteFile("game.bin", Text(old));  // in place: both names
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      StepOps crash;
      crash.stop_at = stop;
      crash.how = StepOps::At::kCrash;
      Write("game.bin", old, changed, crash);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 99);
    const bool had_journal = fs::exists(files::JournalPath("./game.bin"));
    const files::Recovery recovery = files::RecoverJournal("game.bin");
    EXPECT_EQ(recovery != files::Recovery::kNone, had_journal);
    const std::string now = ReadFile("other.bin");
    // The old bytes, or the new ones where the write was done but for its
    // journal's removal (or not begun, or done, without one); never a mix.
    EXPECT_EQ(now, recovery == files::Recovery::kFinished ||
                           (recovery == files::Recovery::kNone && now == Text(changed))
                       ? Text(changed)
                       : Text(old))
        << (now == Text(changed) || now == Text(old) ? "not what the recovery said" : "a mix");
    EXPECT_FALSE(fs::exists(files::JournalPath("./game.bin")));
    ExpectNoTemporaryFiles();
    // Nor a journal the kill cut short while it was written.
    EXPECT_TRUE(!fs::exists(files::JournalFolder()) || fs::is_empty(files::JournalFolder()));
  }
}

// A write that fails (a full disk) part way puts the old bytes back at once.
TEST_F(WriteChangesTest, AFailureAtAnyStepLeavesTheOldBytes) {
  const std::vector<uint8_t> old = Data(20000);
  WriteFile("game.bin", Text(old));
  fs::create_hard_link("game.bin", "other.bin");
  StepOps count;
  Write("game.bin", old, Changed(old), count);
  for (int stop = 0; stop < count.steps; ++stop) {
    SCOPED_TRACE("failed at step " + std::to_string(stop));
    WriteFile("game.bin", Text(old));
    StepOps faulty;
    faulty.stop_at = stop;
    EXPECT_THROW(Write("game.bin", old, Changed(old), faulty), base::RuntimeError);
    EXPECT_TRUE(ReadFile("other.bin") == Text(old)) << "not the old bytes";
    EXPECT_FALSE(fs::exists(files::JournalPath("./game.bin")));
  }
}

// A new file under the old name is another inode: the journal of the old
// one is not its own, and nothing is written into it.
TEST_F(WriteChangesTest, AJournalOfAnotherFileIsLeftAlone) {
  const std::vector<uint8_t> old = Data(10000);
  WriteFile("game.bin", Text(old));
  fs::create_hard_link("game.bin", "other.bin");
  const std::string journal = files::JournalPath("game.bin");
  const pid_t child = ::fork();
  if (child == 0) {
    StepOps crash;
    crash.stop_at = 6;  // after the journal, among the changes
    crash.how = StepOps::At::kCrash;
    Write("game.bin", old, Changed(old), crash);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(fs::exists(journal));
  fs::remove("game.bin");
  WriteFile("game.bin", "a new file of that name");
  EXPECT_EQ(files::RecoverJournal("game.bin"), files::Recovery::kNone);
  EXPECT_EQ(ReadFile("game.bin"), "a new file of that name");
  // The old file lives on under its other name, and takes its journal back.
  EXPECT_EQ(files::RecoverJournal("other.bin"), files::Recovery::kRestored);
  EXPECT_TRUE(ReadFile("other.bin") == Text(old));
  EXPECT_FALSE(fs::exists(journal));
}

// The journal has a folder of its own, so a writable file in a folder that
// takes no new file is changed in place too. Root writes into any folder,
// so as root the write runs as an ordinary user.
TEST_F(WriteChangesTest, AWritableFileInAReadOnlyFolderIsChangedInPlace) {
  const std::vector<uint8_t> old = Data(20000);
  fs::create_directory(".state");
  fs::create_directory("locked");
  WriteFile("locked/game.bin", Text(old));
  if (::geteuid() == 0) {
    for (const char* path : {".", ".state", "locked", "locked/game.bin"}) {
      ASSERT_EQ(::chown(path, 65534, 65534), 0) << path;
    }
  }
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(testing::AsUnprivileged([&] {
    try {
      Write("locked/game.bin", old, Changed(old));
      return true;
    } catch (const base::RuntimeError&) {
      return false;
    }
  }));
  EXPECT_TRUE(ReadFile("locked/game.bin") == Text(Changed(old))) << "not the new bytes";
  EXPECT_EQ(std::distance(fs::directory_iterator("locked"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavro::files
