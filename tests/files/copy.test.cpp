#include "files/copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/signal_cleanup.h"

#include "support/app_fixture.h"
#include "support/temp_folder.h"

namespace tavro::files {
namespace {

namespace fs = std::filesystem;
using base::ErrorCode;
using base::RuntimeError;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    b = static_cast<char>(generator());
  }
  return bytes;
}

// Each test runs in a fresh current directory holding its working copy.
class CopyTest : public tavro::testing::TempFolderTest {
 protected:
  // The names in a directory, to show that no temporary file is left behind.
  static std::set<std::string> Names(const fs::path& dir = ".") {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
  }
  static bool Root() { return ::geteuid() == 0; }
  // Save's copy from the working copy "Temp.dat", held open as the program
  // holds it.
  static bool Save(const std::string& target,
                   const Progress& progress = {},
                   const FileOps& ops = SystemFileOps()) {
    int fd = ::open("Temp.dat", O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    return SaveWorkingCopy(fd, "Temp.dat", target, progress, ops);
  }
};

// Expects `action` to throw a RuntimeError with `code` whose message names
// `name`.
template <typename Action>
void ExpectFailure(Action action, ErrorCode code, const std::string& name) {
  try {
    action();
    ADD_FAILURE() << "no error for " << name;
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), code) << e.what();
    EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
  }
}

// Makes the file system calls of a copy fail or come up short on demand, and
// records the order in which they came.
class FaultyOps : public FileOps {
 public:
  int fail_at = -1;                // the step, counted from 0, that fails
  int error = ENOSPC;              // its errno
  size_t max_size = 0;             // when set, copies and writes stop short at this
  bool no_kernel_copy = false;     // copy_file_range answers EXDEV, as across mounts
  bool source_ends_early = false;  // copy_file_range finds the end of the file
  mutable std::vector<std::string> steps;

  int CreateNew(const char* path, mode_t mode) const override {
    return Step("create") ? FileOps::CreateNew(path, mode) : -1;
  }
  ssize_t CopyRange(int in,
                    off_t* in_offset,
                    int out,
                    off_t* out_offset,
                    size_t size) const override {
    if (no_kernel_copy) {
      errno = EXDEV;
      return -1;
    }
    if (source_ends_early) {
      return 0;
    }
    return Step("copy_file_range") ? FileOps::CopyRange(in, in_offset, out, out_offset, Clip(size))
                                   : -1;
  }
  ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) const override {
    return Step("write") ? FileOps::WriteAt(fd, data, Clip(size), offset) : -1;
  }
  int Truncate(int fd, off_t length) const override {
    return Step("truncate") ? FileOps::Truncate(fd, length) : -1;
  }
  int Sync(int fd) const override { return Step("fsync") ? FileOps::Sync(fd) : -1; }
  int Rename(const char* from, const char* to) const override {
    return Step("rename") ? FileOps::Rename(from, to) : -1;
  }
  int Exchange(const char* a, const char* b) const override {
    return Step("exchange") ? FileOps::Exchange(a, b) : -1;
  }

 private:
  // Whether the step goes ahead; a failing step sets errno.
  bool Step(const char* name) const {
    steps.push_back(name);
    if (static_cast<int>(steps.size()) - 1 == fail_at) {
      errno = error;
      return false;
    }
    return true;
  }
  size_t Clip(size_t size) const { return max_size ? std::min(size, max_size) : size; }
};

TEST_F(CopyTest, OpenCopiesTheFileOntoTheWorkingCopy) {
  // Sizes around the 1 MiB buffer and the 8 MiB chunk.
  const size_t sizes[] = {0, 1, 4097, (size_t{1} << 20) + 3, (size_t{9} << 20) + 5};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string data = RandomBytes(size, static_cast<unsigned>(size));
    WriteFile("user.bin", data);
    WriteFile("Temp.dat", "old working copy");
    CopyIntoWorkingCopy("user.bin", "Temp.dat", {});
    EXPECT_EQ(ReadFile("Temp.dat"), data);
    EXPECT_EQ(ReadFile("user.bin"), data);
    EXPECT_EQ(Names(), (std::set<std::string>{"Temp.dat", "user.bin"}));
  }
}

TEST_F(CopyTest, OpenCreatesAMissingWorkingCopyAndReplacesALinkedOne) {
  WriteFile("user.bin", "data");
  CopyIntoWorkingCopy("user.bin", "Temp.dat", {});
  EXPECT_EQ(ReadFile("Temp.dat"), "data");

  // A planted link is replaced by a file of our own, never written through.
  fs::remove("Temp.dat");
  WriteFile("victim", "precious");
  fs::create_symlink("victim", "Temp.dat");
  CopyIntoWorkingCopy("user.bin", "Temp.dat", {});
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("Temp.dat")));
  EXPECT_EQ(ReadFile("Temp.dat"), "data");
  EXPECT_EQ(ReadFile("victim"), "precious");
}

TEST_F(CopyTest, ProgressRisesToTheTotal) {
  const std::string data = RandomBytes((size_t{20} << 20) + 1, 7);
  WriteFile("user.bin", data);
  std::vector<std::pair<int64_t, int64_t>> reports;
  CopyIntoWorkingCopy("user.bin", "Temp.dat", [&](int64_t done, int64_t total) {
    reports.emplace_back(done, total);
    return true;
  });
  ASSERT_GE(reports.size(), 3u);  // a report between chunks, not only at the end
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, static_cast<int64_t>(data.size()));
    EXPECT_LE(reports[i].first - (i ? reports[i - 1].first : 0), int64_t{8} << 20) << i;
    EXPECT_GE(reports[i].first, i ? reports[i - 1].first : 0) << i;
  }
  EXPECT_EQ(reports.back().first, static_cast<int64_t>(data.size()));
}

TEST_F(CopyTest, AFailedOpenLeavesTheWorkingCopyAsItWas) {
  struct Case {
    const char* what;
    std::string name;
    ErrorCode code;
    bool needs_non_root;
  };
  fs::create_directory("folder");
  WriteFile("locked.bin", "secret");
  fs::permissions("locked.bin", fs::perms::none);
  ::mkfifo("pipe", 0600);
  const Case cases[] = {
      {"missing file", "nothing.bin", ErrorCode::kFileNotFound, false},
      {"missing folder", "nowhere/nothing.bin", ErrorCode::kFileNotFound, false},
      {"directory", "folder", ErrorCode::kPathFileAccessError, false},
      {"pipe", "pipe", ErrorCode::kPathFileAccessError, false},
      {"unreadable file", "locked.bin", ErrorCode::kPermissionDenied, true},
  };
  WriteFile("Temp.dat", "old working copy");
  const auto before = Names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_non_root && Root()) {
      continue;  // root reads any file
    }
    ExpectFailure([&] { CopyIntoWorkingCopy(c.name, "Temp.dat", {}); }, c.code, c.name);
    EXPECT_EQ(ReadFile("Temp.dat"), "old working copy");
    EXPECT_EQ(Names(), before);
  }
}

TEST_F(CopyTest, NamesAreUsedExactlyAsTypedAndRunNothing) {
  const std::string source = "a b;c|d$(touch x)'\" ";
  const std::string target = " e f;g|h$(touch y)`touch z`'\"";
  WriteFile(source, "exact");
  CopyIntoWorkingCopy(source, "Temp.dat", {});
  EXPECT_EQ(ReadFile("Temp.dat"), "exact");
  Save(target, {});
  EXPECT_EQ(ReadFile(target), "exact");
  EXPECT_EQ(Names(), (std::set<std::string>{"Temp.dat", source, target}));
  EXPECT_FALSE(fs::exists(old_dir() / "x"));
}

TEST_F(CopyTest, SparseFilesStaySparse) {
  const int64_t length = int64_t{16} << 20;
  const std::string head = RandomBytes(4096, 1);
  const std::string middle = RandomBytes(8192, 2);
  {
    int fd = ::open("sparse.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), 9 << 20),
              static_cast<ssize_t>(middle.size()));
    ASSERT_EQ(::ftruncate(fd, length), 0);  // and a hole at the end
    ::close(fd);
  }
  const struct stat source = Stat("sparse.bin");
  if (source.st_blocks * 512 >= length) {
    GTEST_SKIP() << "this file system keeps no holes";
  }

  const std::string content = ReadFile("sparse.bin");
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "read and write loop" : "copy_file_range");
    FaultyOps ops;
    ops.no_kernel_copy = fallback;
    CopyIntoWorkingCopy("sparse.bin", "Temp.dat", {}, ops);
    Save("saved.bin", {}, ops);
    for (const char* name : {"Temp.dat", "saved.bin"}) {
      const struct stat copy = Stat(name);
      EXPECT_EQ(copy.st_size, length) << name;
      EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << name;
      EXPECT_TRUE(ReadFile(name) == content) << name;
    }
  }
}

TEST_F(CopyTest, SaveWritesANewFileOrReplacesOneKeepingItsPermissions) {
  WriteFile("Temp.dat", "new content");
  EXPECT_TRUE(Save("fresh.bin", {}));
  EXPECT_EQ(ReadFile("fresh.bin"), "new content");

  WriteFile("kept.bin", "old content that was longer");
  ASSERT_EQ(::chmod("kept.bin", 0640), 0);
  Save("kept.bin", {});
  EXPECT_EQ(ReadFile("kept.bin"), "new content");
  EXPECT_EQ(Stat("kept.bin").st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), (std::set<std::string>{"Temp.dat", "fresh.bin", "kept.bin"}));
}

TEST_F(CopyTest, SaveFollowsLinksAndKeepsThem) {
  fs::create_directory("sub");
  WriteFile("Temp.dat", "new content");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it says
    std::string target;                                      // the file that must receive the data
  };
  const Case cases[] = {
      {"link to a file", {{"link", "real.bin"}}, "real.bin"},
      {"link into a folder", {{"link", "sub/real.bin"}}, "sub/real.bin"},
      {"chain of links", {{"link", "sub/hop"}, {"sub/hop", "../real.bin"}}, "real.bin"},
      {"link to a missing file", {{"link", "sub/later.bin"}}, "sub/later.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.target != "sub/later.bin") {
      WriteFile(c.target, "old");
    }
    for (const auto& [link, to] : c.links) {
      fs::create_symlink(to, link);
    }
    Save("link", {});
    EXPECT_EQ(ReadFile(c.target), "new content");
    for (const auto& [link, to] : c.links) {
      EXPECT_TRUE(fs::is_symlink(link)) << link;
      EXPECT_EQ(fs::read_symlink(link), to);
      fs::remove(link);
    }
    fs::remove(c.target);
    EXPECT_EQ(Names(), (std::set<std::string>{"Temp.dat", "sub"}));
    EXPECT_TRUE(Names("sub").empty());
  }
}

TEST_F(CopyTest, SavingTheWorkingCopyOntoItselfTouchesNothing) {
  const std::string data = RandomBytes(1000, 3);
  WriteFile("Temp.dat", data);
  fs::create_symlink("Temp.dat", "soft");
  fs::create_hard_link("Temp.dat", "hard");
  const struct stat before = Stat("Temp.dat");
  const std::string names[] = {"Temp.dat", "./Temp.dat", (dir() / "Temp.dat").string(), "soft",
                               "hard"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Save(name)) << "nothing was saved anywhere else";
    // And Open of the working copy itself: nothing to copy either.
    CopyIntoWorkingCopy(name, "Temp.dat", {});
    const struct stat after = Stat("Temp.dat");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(ReadFile("Temp.dat"), data);
    EXPECT_TRUE(fs::is_symlink("soft"));
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"Temp.dat", "soft", "hard"}));
}

TEST_F(CopyTest, AFailedSaveLeavesTheTargetAsItWas) {
  WriteFile("Temp.dat", "new content");
  fs::create_directory("folder");
  fs::create_directory("locked");
  WriteFile("locked/file.bin", "old");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  WriteFile("read-only.bin", "old");
  fs::permissions("read-only.bin", fs::perms::owner_read);
  ::mkfifo("pipe", 0600);
  struct Case {
    const char* what;
    std::string name;
    ErrorCode code;
    bool needs_non_root;
  };
  const Case cases[] = {
      {"a folder", "folder", ErrorCode::kPathFileAccessError, false},
      {"a pipe", "pipe", ErrorCode::kPathFileAccessError, false},
      {"a missing folder", "nowhere/file.bin", ErrorCode::kPathNotFound, false},
      {"a read-only file", "read-only.bin", ErrorCode::kPermissionDenied, true},
      {"a new file in a read-only folder", "locked/new.bin", ErrorCode::kPermissionDenied, true},
  };
  const auto before = Names();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_non_root && Root()) {
      continue;  // root writes into any folder
    }
    ExpectFailure([&] { Save(c.name, {}); }, c.code, c.name);
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(fs::is_empty("folder"));
  }
  EXPECT_EQ(ReadFile("read-only.bin"), "old");
  EXPECT_EQ(Names("locked"), std::set<std::string>{"file.bin"});
}

TEST_F(CopyTest, AFullDiskLeavesTheTargetAsItWas) {
  // A file size limit makes the kernel refuse the writes as a full disk does.
  WriteFile("Temp.dat", RandomBytes(64 * 1024, 4));
  WriteFile("target.bin", "old");
  const auto before = Names();
  tavro::testing::ScopedFileSizeLimit limit(16 * 1024);
  for (bool fallback : {false, true}) {
    FaultyOps ops;
    ops.no_kernel_copy = fallback;
    ExpectFailure([&] { Save("target.bin", {}, ops); }, ErrorCode::kDiskFull, "target.bin");
  }
  EXPECT_EQ(ReadFile("target.bin"), "old");
  EXPECT_EQ(Names(), before);
}

// Every step of a copy fails in turn; each time the file being replaced is
// unchanged, the error is reported and no temporary file stays behind.
TEST_F(CopyTest, AFailureAtAnyStepChangesNothing) {
  const std::string data = RandomBytes(300 * 1024, 5);
  struct Case {
    const char* what;
    bool save;  // Save, or Open
    bool no_kernel_copy;
  };
  const Case cases[] = {
      {"save by copy_file_range", true, false},
      {"save by the read and write loop", true, true},
      {"open by copy_file_range", false, false},
      {"open by the read and write loop", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old = c.save ? "old user file" : "old working copy";
    const std::string replaced = c.save ? "user.bin" : "Temp.dat";
    const std::string other = c.save ? "Temp.dat" : "user.bin";
    WriteFile(replaced, old);
    WriteFile(other, data);
    auto run = [&](const FileOps& ops) {
      if (c.save) {
        Save("user.bin", {}, ops);
      } else {
        CopyIntoWorkingCopy("user.bin", "Temp.dat", {}, ops);
      }
    };

    FaultyOps dry;
    dry.max_size = 64 * 1024;  // several short writes, each retried
    dry.no_kernel_copy = c.no_kernel_copy;
    run(dry);
    EXPECT_EQ(ReadFile(replaced), data);
    const std::vector<std::string>& steps = dry.steps;
    const std::string write = c.no_kernel_copy ? "write" : "copy_file_range";
    EXPECT_EQ(std::count(steps.begin(), steps.end(), write), 5);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "fsync"), c.save ? 1 : 0);
    // Open swaps the new working copy with the old one, Save renames.
    ASSERT_EQ(steps.back(), c.save ? "rename" : "exchange");

    for (size_t step = 0; step < steps.size(); ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + ": " + steps[step]);
      WriteFile(replaced, old);
      const auto before = Names();
      FaultyOps faulty = dry;
      faulty.steps.clear();
      faulty.fail_at = static_cast<int>(step);
      faulty.error = steps[step] == "fsync" ? EIO : ENOSPC;
      ExpectFailure([&] { run(faulty); },
                    steps[step] == "fsync" ? ErrorCode::kDeviceIoError : ErrorCode::kDiskFull,
                    replaced);
      EXPECT_EQ(ReadFile(replaced), old);
      EXPECT_EQ(ReadFile(other), data);
      EXPECT_EQ(Names(), before);
    }
  }
}

TEST_F(CopyTest, AWholeFileIsWrittenNewOrInPlaceOfTheOld) {
  WriteWholeFile("made.tbl", "41=A\n");
  EXPECT_EQ(ReadFile("made.tbl"), "41=A\n");

  ASSERT_EQ(::chmod("made.tbl", 0640), 0);
  ASSERT_EQ(::symlink("made.tbl", "link.tbl"), 0);
  WriteWholeFile("link.tbl", "42=B\n");
  EXPECT_EQ(ReadFile("made.tbl"), "42=B\n") << "the file the link points to";
  EXPECT_TRUE(fs::is_symlink("link.tbl"));
  EXPECT_EQ(Stat("made.tbl").st_mode & 07777, 0640u);

  fs::create_directory("sub");
  ExpectFailure([] { WriteWholeFile("sub", "x"); }, ErrorCode::kPathFileAccessError, "sub");
  EXPECT_EQ(Names(), (std::set<std::string>{"made.tbl", "link.tbl", "sub"}));
  EXPECT_TRUE(fs::is_empty("sub"));
  EXPECT_THROW(WriteWholeFile("", "x"), RuntimeError);
}

TEST_F(CopyTest, AWholeFileThatFailsAtAnyStepChangesNothing) {
  const std::string data = RandomBytes(100 * 1024, 7);
  FaultyOps dry;
  dry.max_size = 32 * 1024;  // short writes, each continued
  WriteWholeFile("made.tbl", data, dry);
  ASSERT_EQ(ReadFile("made.tbl"), data);
  const std::vector<std::string> steps = dry.steps;
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "write"), 4);
  ASSERT_EQ(steps.back(), "rename");
  for (size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + ": " + steps[step]);
    WriteFile("made.tbl", "old");
    FaultyOps faulty = dry;
    faulty.steps.clear();
    faulty.fail_at = static_cast<int>(step);
    ExpectFailure([&] { WriteWholeFile("made.tbl", data, faulty); }, ErrorCode::kDiskFull,
                  "made.tbl");
    EXPECT_EQ(ReadFile("made.tbl"), "old");
    EXPECT_EQ(Names(), (std::set<std::string>{"made.tbl"}));
  }
}

TEST_F(CopyTest, ACopyThatComesOutShortIsAnError) {
  WriteFile("Temp.dat", "new content");
  WriteFile("user.bin", "old");
  FaultyOps ops;
  ops.source_ends_early = true;
  ExpectFailure([&] { Save("user.bin", {}, ops); }, ErrorCode::kDeviceIoError, "Temp.dat");
  EXPECT_EQ(ReadFile("user.bin"), "old");
  EXPECT_EQ(Names(), (std::set<std::string>{"Temp.dat", "user.bin"}));
}

// A second hard link would keep the old data after a rename, and a folder the
// user may not write takes no new file: both are written in place, holes
// included, and cut to the new length.
TEST_F(CopyTest, AFileWithASecondHardLinkIsSavedInPlace) {
  const std::string data = "new" + std::string(5000, '\0') + "end";
  {
    int fd = ::open("Temp.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::pwrite(fd, "new", 3, 0), 3);
    ASSERT_EQ(::pwrite(fd, "end", 3, 5003), 3);  // a hole between, where it can be
    ::close(fd);
  }
  // Longer than the new data, and not zero where the hole goes.
  WriteFile("file.bin", std::string(9000, 'x'));
  fs::create_hard_link("file.bin", "other-name");
  const ino_t inode = Stat("file.bin").st_ino;
  // Esc cannot stop it half-way: it runs to the end.
  EXPECT_TRUE(Save("file.bin", [](int64_t, int64_t) { return false; }));
  EXPECT_EQ(ReadFile("file.bin"), data);
  EXPECT_EQ(ReadFile("other-name"), data);
  EXPECT_EQ(Stat("file.bin").st_ino, inode);
  EXPECT_EQ(Names(), (std::set<std::string>{"Temp.dat", "file.bin", "other-name"}));

  // A failure is told, naming the file.
  FaultyOps ops;
  ops.fail_at = 0;
  ops.error = EIO;
  ops.no_kernel_copy = true;
  ExpectFailure([&] { Save("file.bin", {}, ops); }, ErrorCode::kDeviceIoError, "file.bin");
}

// Root writes into any folder, so as root the save runs in a child that has
// become an ordinary user (nobody) first.
TEST_F(CopyTest, AWritableFileInAReadOnlyFolderIsSavedInPlace) {
  fs::create_directory("locked");
  WriteFile("locked/file.bin", std::string(100, 'x'));
  WriteFile("Temp.dat", "new data");
  const ino_t inode = Stat("locked/file.bin").st_ino;
  constexpr uid_t kNobody = 65534;
  if (Root()) {
    for (const char* path : {".", "locked", "locked/file.bin", "Temp.dat"}) {
      ASSERT_EQ(::chown(path, kNobody, kNobody), 0) << path;
    }
  }
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (Root() && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    bool saved = false;
    try {
      saved = Save("locked/file.bin");
    } catch (...) {
    }
    ::_exit(saved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "could not become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed";
  EXPECT_EQ(ReadFile("locked/file.bin"), "new data");
  EXPECT_EQ(Stat("locked/file.bin").st_ino, inode);
  EXPECT_EQ(Names("locked"), std::set<std::string>{"file.bin"});
}

TEST_F(CopyTest, SaveReadsTheOpenWorkingCopyNotItsName) {
  WriteFile("Temp.dat", "the data shown");
  int fd = ::open("Temp.dat", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const char* what : {"removed", "replaced"}) {
    SCOPED_TRACE(what);
    fs::remove("Temp.dat");
    if (std::string(what) == "replaced") {
      WriteFile("Temp.dat", "another program's data");
    }
    EXPECT_TRUE(SaveWorkingCopy(fd, "Temp.dat", "out.bin"));
    EXPECT_EQ(ReadFile("out.bin"), "the data shown");
  }
  ::close(fd);
}

TEST_F(CopyTest, AStoppedCopyChangesNothing) {
  WriteFile("user.bin", "the user's file");
  WriteFile("Temp.dat", "old working copy");
  const auto before = Names();
  const Progress stop = [](int64_t, int64_t) { return false; };
  EXPECT_THROW(CopyIntoWorkingCopy("user.bin", "Temp.dat", stop), CopyStopped);
  EXPECT_THROW(Save("user.bin", stop), CopyStopped);
  EXPECT_EQ(ReadFile("user.bin"), "the user's file");
  EXPECT_EQ(ReadFile("Temp.dat"), "old working copy");
  EXPECT_EQ(Names(), before);
}

TEST_F(CopyTest, FilesThatReportNoSizeAreReadToTheirEnd) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/cmdline", &st), 0);
  ASSERT_EQ(st.st_size, 0) << "the kernel reports a size for it now";
  const std::string expected = ReadFile("/proc/self/cmdline");
  ASSERT_FALSE(expected.empty());
  for (bool fallback : {false, true}) {
    FaultyOps ops;
    ops.no_kernel_copy = fallback;
    CopyIntoWorkingCopy("/proc/self/cmdline", "Temp.dat", {}, ops);
    EXPECT_EQ(ReadFile("Temp.dat"), expected);
  }
}

// The largest file there can be is a sparse file of 2^63 - 1 bytes (tmpfs
// allows it): copying it must not read or write past the last position.
TEST_F(CopyTest, TheLargestSparseFileCopiesBothWays) {
  const int64_t largest = std::numeric_limits<int64_t>::max();
  // Most disk file systems stop far below; /dev/shm is tmpfs where it exists.
  const testing::TempFolder shm("/dev/shm");
  std::optional<testing::InFolder> on_shm;
  if (shm.made()) {
    on_shm.emplace(shm.path());
  }
  {
    int fd = ::open("huge.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const int failed = ::ftruncate(fd, largest);
    ::close(fd);
    if (failed != 0) {
      GTEST_SKIP() << "this file system does not allow a file of 2^63 - 1 bytes";
    }
  }
  CopyIntoWorkingCopy("huge.bin", "Temp.dat");
  EXPECT_EQ(Stat("Temp.dat").st_size, largest);
  EXPECT_TRUE(Save("saved.bin"));
  EXPECT_EQ(Stat("saved.bin").st_size, largest);
}

// A signal that ends the program while a copy runs removes the temporary
// file; the file it would have replaced stays whole.
TEST_F(CopyTest, ASignalDuringACopyRemovesItsTemporaryFile) {
  // Raises SIGTERM in the middle of the copy, as a user's kill would come.
  class SignalledOps : public FileOps {
   public:
    ssize_t CopyRange(int in,
                      off_t* in_offset,
                      int out,
                      off_t* out_offset,
                      size_t size) const override {
      ssize_t n = FileOps::CopyRange(in, in_offset, out, out_offset, size);
      ::raise(SIGTERM);
      return n;
    }
  };
  WriteFile("user.bin", "old user file");
  WriteFile("data.bin", RandomBytes(100000, 9));
  WriteFile("Temp.dat", RandomBytes(100000, 8));
  const auto before = Names();
  for (bool save : {true, false}) {
    SCOPED_TRACE(save ? "Save" : "Open");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct sigaction action {};
      action.sa_handler = [](int) {
        base::RemoveRegisteredFile();
        ::_exit(143);
      };
      ::sigaction(SIGTERM, &action, nullptr);
      const SignalledOps ops;
      if (save) {
        Save("user.bin", {}, ops);
      } else {
        CopyIntoWorkingCopy("data.bin", "Temp.dat", {}, ops);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143) << "the signal did not come during the copy";
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadFile("user.bin"), "old user file");
    EXPECT_EQ(ReadFile("Temp.dat"), RandomBytes(100000, 8));
  }
}

}  // namespace
}  // namespace tavro::files
