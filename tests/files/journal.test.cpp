#include "files/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "files/copy.h"
#include "files/output.h"
#include "support/app_fixture.h"
#include "support/run_program.h"

namespace tavro::files {
namespace {

namespace fs = std::filesystem;

// Holds a write at its `hold_at`th positioned write (the journal is the
// first): tells the test through one pipe, then waits on another.
class HoldOps : public FileOps {
 public:
  HoldOps(int hold_at, int ready, int go) : hold_at_(hold_at), ready_(ready), go_(go) {}
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) const override {
    if (++writes_ == hold_at_) {
      char byte = 1;
      (void)::write(ready_, &byte, 1);
      (void)::read(go_, &byte, 1);
    }
    return FileOps::WriteAt(fd, data, size, offset);
  }

 private:
  int hold_at_;
  int ready_;
  int go_;
  mutable int writes_ = 0;
};

std::string Text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The file `name` written in place from `old` to `changed`, as insert and
// apply write a file with a second link.
void WriteInPlace(const std::string& name,
                  const std::vector<uint8_t>& old,
                  const std::vector<uint8_t>& changed,
                  const FileOps& ops) {
  Output out(name, {.in_place_when_rename_loses = true}, ops);
  ASSERT_EQ(out.kind(), Output::Kind::kInPlace);
  const WriteLock lock(out.fd(), out.name());
  WriteInPlaceJournalled(out.path(), lock, old, Differences(old, changed), ops);
}

class JournalTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    for (size_t k = 0; k < old_.size(); ++k) {
      old_[k] = static_cast<uint8_t>(k * 7);
    }
    // Three changes far apart: held after the first, the file is a mix.
    changed_ = old_;
    for (const size_t at : {100, 5000, 9000}) {
      std::fill_n(changed_.begin() + static_cast<ptrdiff_t>(at), 50, uint8_t{0x20});
    }
    WriteFile("game.bin", Text(old_));
    fs::create_hard_link("game.bin", "other.bin");
    fs::create_symlink("game.bin", "link.bin");
  }
  void TearDown() override {
    if (writer_ > 0) {
      ::kill(writer_, SIGKILL);
      ::waitpid(writer_, nullptr, 0);
    }
    TempFolderTest::TearDown();
  }

  // Starts a child writing game.bin in place and returns once it is held
  // between its first two changes.
  void StartHeldWriter() {
    ASSERT_EQ(::pipe(ready_), 0);
    ASSERT_EQ(::pipe(go_), 0);
    writer_ = ::fork();
    ASSERT_GE(writer_, 0);
    if (writer_ == 0) {
      const HoldOps hold(3, ready_[1], go_[0]);
      try {
        WriteInPlace("game.bin", old_, changed_, hold);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready_[0], &byte, 1), 1);
  }
  // Lets the held writer go on; its exit code.
  int ReleaseWriter() {
    char byte = 1;
    EXPECT_EQ(::write(go_[1], &byte, 1), 1);
    int status = 0;
    EXPECT_EQ(::waitpid(writer_, &status, 0), writer_);
    writer_ = 0;
    ClosePipes();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Kills the held writer, as a crash would stop it.
  void KillWriter() {
    ASSERT_EQ(::kill(writer_, SIGKILL), 0);
    ASSERT_EQ(::waitpid(writer_, nullptr, 0), writer_);
    writer_ = 0;
    ClosePipes();
  }
  void ClosePipes() {
    for (int* fd : {&ready_[0], &ready_[1], &go_[0], &go_[1]}) {
      ::close(*fd);
      *fd = -1;
    }
  }
  // A write of game.bin killed half way, its journal left.
  std::string KilledWrite() {
    StartHeldWriter();
    KillWriter();
    std::string journal = JournalPath("game.bin");
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_NE(ReadFile("game.bin"), Text(old_));
    EXPECT_NE(ReadFile("game.bin"), Text(changed_));
    return journal;
  }

  std::vector<uint8_t> old_ = std::vector<uint8_t>(10000);
  std::vector<uint8_t> changed_;
  pid_t writer_ = 0;
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

// The message of what RecoverJournal threw, or "" when it threw nothing.
std::string RecoveryFailure(const std::string& name) {
  try {
    RecoverJournal(name);
  } catch (const base::RuntimeError& e) {
    return e.what();
  }
  return "";
}

TEST_F(JournalTest, ALiveWriteIsNeverTakenForADeadOne) {
  WriteFile("empty.txt", "");
  WriteFile("nothing.ips", "PATCHEOF");
  StartHeldWriter();
  const std::string held = ReadFile("game.bin");
  const std::string pid = std::to_string(writer_);
  try {
    RecoverJournal("other.bin");
    ADD_FAILURE() << "a live journal was taken for a dead one";
  } catch (const FileBusy& e) {
    EXPECT_EQ(e.pid(), writer_);
  }
  // Every command that meets the file refuses, naming the writer, and
  // touches nothing; the window does not start.
  const std::vector<std::vector<std::string>> commands = {
      {"dump", "-o", "out.txt", "other.bin"},
      {"insert", "empty.txt", "link.bin"},
      {"apply", "nothing.ips", "other.bin"},
      {"other.bin"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const testing::Outcome run = testing::RunTavro(command);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("process " + pid), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile("game.bin"), held);
    EXPECT_TRUE(fs::exists(JournalPath("game.bin")));
  }
  EXPECT_FALSE(fs::exists("out.txt"));
  EXPECT_EQ(ReleaseWriter(), 0);
  EXPECT_EQ(ReadFile("other.bin"), Text(changed_));
  EXPECT_FALSE(fs::exists(JournalPath("game.bin")));
}

TEST_F(JournalTest, AKilledWriteIsTakenBackThroughEveryName) {
  for (const std::string name : {"other.bin", "link.bin", "./game.bin", "game.bin"}) {
    SCOPED_TRACE(name);
    const std::string journal = KilledWrite();
    EXPECT_EQ(RecoverJournal(name), Recovery::kRestored);
    EXPECT_EQ(ReadFile("game.bin"), Text(old_));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(RecoverJournal(name), Recovery::kNone);
  }
  // A disk that came up under another device number after the crash.
  {
    const std::string journal = KilledWrite();
    struct stat st {};
    ASSERT_EQ(::stat("game.bin", &st), 0);
    const fs::path moved =
        fs::path(journal).parent_path() / ("12345-" + std::to_string(st.st_ino) + ".journal");
    fs::rename(journal, moved);
    EXPECT_EQ(RecoverJournal("game.bin"), Recovery::kRestored);
    EXPECT_EQ(ReadFile("game.bin"), Text(old_));
    EXPECT_FALSE(fs::exists(moved));
  }
  // The journal lives in the one folder, not beside the file.
  EXPECT_EQ(fs::path(JournalPath("game.bin")).parent_path(), fs::path(JournalFolder()));
  EXPECT_EQ(JournalFolder(), (dir() / ".state/tavro/journals").string());
}

// A file that holds other bytes than the journal's (a new file that took
// the inode, one rewritten since) is never written from it.
TEST_F(JournalTest, AFileThatChangedSinceAKilledWriteKeepsItsJournal) {
  struct Case {
    const char* what;
    size_t offset;  // where the file is changed after the kill
    std::string bytes;
    bool grow;  // written at the end instead
  };
  const std::vector<Case> cases = {
      {"a byte the write left alone", 3000, "!", false},
      {"a byte of a range, neither old nor new", 9010, "!", false},
      {"a longer file", 0, std::string(5000, 'x'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("game.bin", Text(old_));
    const std::string journal = KilledWrite();
    {
      std::fstream file("other.bin", std::ios::in | std::ios::out | std::ios::binary);
      if (c.grow) {
        file.seekp(0, std::ios::end);
      } else {
        file.seekp(static_cast<std::streamoff>(c.offset));
      }
      file.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    }
    const std::string now = ReadFile("game.bin");
    const std::string message = RecoveryFailure("game.bin");
    EXPECT_NE(message.find(journal), std::string::npos) << message;
    EXPECT_NE(message.find("nothing was changed"), std::string::npos) << message;
    EXPECT_EQ(ReadFile("game.bin"), now);
    EXPECT_TRUE(fs::exists(journal));
    fs::remove(journal);
  }
}

TEST_F(JournalTest, ADamagedJournalIsKeptAndTheFileLeftAlone) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& journal);
  };
  const std::vector<Case> cases = {
      {"one byte cut off",
       [](const std::string& journal) { fs::resize_file(journal, fs::file_size(journal) - 1); }},
      {"a byte changed",
       [](const std::string& journal) {
         std::fstream file(journal, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(40);
         file.put('?');
       }},
      {"not a journal at all", [](const std::string& journal) { WriteFile(journal, "hello"); }},
      {"a folder",
       [](const std::string& journal) {
         fs::remove(journal);
         fs::create_directory(journal);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("game.bin", Text(old_));
    const std::string journal = KilledWrite();
    c.damage(journal);
    const std::string half = ReadFile("game.bin");
    const std::string message = RecoveryFailure("other.bin");
    EXPECT_NE(message.find("may be half-written"), std::string::npos) << message;
    EXPECT_NE(message.find(journal), std::string::npos) << message;
    EXPECT_EQ(ReadFile("game.bin"), half);
    EXPECT_TRUE(fs::exists(journal));
    fs::remove_all(journal);
  }
}

TEST_F(JournalTest, AnEarlierVersionsJournalIsReportedNeverReplayed) {
  const std::string old_journal = OldJournalPath("game.bin");
  EXPECT_EQ(old_journal, "./.game.bin.tavro-journal");
  WriteFile(old_journal, std::string("TAVRO JOURNAL 1\n") + std::string(60, '\0'));
  const std::string message = RecoveryFailure("link.bin");
  EXPECT_NE(message.find("may be half-written"), std::string::npos) << message;
  EXPECT_NE(message.find(old_journal), std::string::npos) << message;
  EXPECT_TRUE(fs::exists(old_journal));
  EXPECT_EQ(ReadFile("game.bin"), Text(old_));
  // A file that merely has the name is no journal: left alone, and in peace.
  WriteFile(old_journal, "notes of mine");
  EXPECT_EQ(RecoverJournal("game.bin"), Recovery::kNone);
  EXPECT_EQ(ReadFile(old_journal), "notes of mine");
}

// Save writes a file with a second link in place too: it waits for no
// one, and refuses while another program writes the file.
TEST_F(JournalTest, SaveInPlaceRefusesWhileAnotherProgramWrites) {
  WriteFile("Temp.dat", "the working copy");
  const int working_copy = ::open("Temp.dat", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(working_copy, 0);
  StartHeldWriter();
  const std::string held = ReadFile("game.bin");
  try {
    SaveWorkingCopy(working_copy, "Temp.dat", "other.bin");
    ADD_FAILURE() << "saved over a file another program writes";
  } catch (const FileBusy& e) {
    EXPECT_EQ(e.pid(), writer_);
  }
  EXPECT_EQ(ReadFile("game.bin"), held);
  EXPECT_EQ(ReleaseWriter(), 0);
  EXPECT_TRUE(SaveWorkingCopy(working_copy, "Temp.dat", "other.bin"));
  EXPECT_EQ(ReadFile("game.bin"), "the working copy");
  ::close(working_copy);
}

}  // namespace
}  // namespace tavro::files
