#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "support/app_fixture.h"
#include "support/error_code.h"

namespace tavro::base {
namespace {

using testing::ErrorCodeOf;

class FileTest : public testing::TempFolderTest {};

TEST_F(FileTest, BinaryAccessCountsFromOneAndReadsZerosPastTheEnd) {
  WriteFile("f", "abc");
  BinaryFile f;
  f.Open("f");
  std::array<uint8_t, 5> out{};
  f.ReadAt(2, out);
  EXPECT_EQ(out, (std::array<uint8_t, 5>{'b', 'c', 0, 0, 0}));
  const uint8_t z = 'z';
  f.WriteAt(6, std::span(&z, 1));
  EXPECT_EQ(f.Length(), 6);
  f.Close();
  f.Close();  // closing twice does nothing
  EXPECT_EQ(ReadFile("f"), std::string("abc\0\0z", 6));
  EXPECT_EQ(ErrorCodeOf([&] { (void)f.Length(); }), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorCodeOf([&] { f.ReadAt(1, out); }), ErrorCode::kBadFileNameOrNumber);
}

// Write calls that take at most `most` bytes each, after the failures of
// `errors` (errno values; EINTR is gone on from), into `written`.
class ScriptedWrites : public WriteCalls {
 public:
  ScriptedWrites(size_t most, std::vector<int> errors) : most_(most), errors_(std::move(errors)) {}
  ssize_t WriteAt(int, const void* data, size_t size, off_t offset) const override {
    if (next_ < errors_.size()) {
      errno = errors_[next_++];
      return -1;
    }
    const size_t n = std::min(size, most_);
    written.resize(std::max(written.size(), static_cast<size_t>(offset) + n));
    std::memcpy(written.data() + offset, data, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t Write(int fd, const void* data, size_t size) const override {
    return WriteAt(fd, data, size, static_cast<off_t>(written.size()));
  }
  mutable std::string written;

 private:
  size_t most_;
  std::vector<int> errors_;
  mutable size_t next_ = 0;
};

TEST(WriteFully, GoesOnAfterShortWritesAndSignalsAndStopsAtAFailure) {
  const std::string bytes = "the bytes to be written";
  const std::span<const uint8_t> all(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  struct Case {
    size_t most;
    std::vector<int> errors;
    std::optional<int64_t> offset;
    size_t done;
    int error;
  } cases[] = {
      {3, {}, 4, bytes.size(), 0},                         // short writes, at an offset
      {5, {EINTR, EINTR}, std::nullopt, bytes.size(), 0},  // signals, where the file stands
      {4, {ENOSPC}, 0, 0, ENOSPC},                         // a failure stops it
      {0, {}, 0, 0, 0},  // a write that takes nothing: the disk is full
  };
  for (const Case& c : cases) {
    ScriptedWrites calls(c.most, c.errors);
    int error = -1;
    EXPECT_EQ(WriteFully(calls, 0, c.offset, all, error), c.done) << c.most;
    EXPECT_EQ(error, c.error) << c.most;
    if (c.done == bytes.size()) {
      EXPECT_EQ(calls.written.substr(static_cast<size_t>(c.offset.value_or(0))), bytes) << c.most;
    }
  }
  // BinaryFile writes through the same loop: a full disk is said so.
  BinaryFile full;
  full.Open("/dev/full", {.create = false});
  EXPECT_EQ(ErrorCodeOf([&] { full.WriteAt(1, all); }), ErrorCode::kDiskFull);
}

TEST_F(FileTest, InputFileReadsOnlyRegularFiles) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::filesystem::create_directory("folder");
  MakeSocket("sock");
  struct Case {
    const char* name;
    ErrorCode code;
    std::string message;  // "": the code's own
  };
  const Case cases[] = {
      {"", ErrorCode::kBadFileNameOrNumber, ""},
      {"missing", ErrorCode::kFileNotFound, ""},
      {"missing/x", ErrorCode::kPathNotFound, ""},
      {"folder", ErrorCode::kPathFileAccessError, "folder is a directory, not a regular file"},
      {"pipe", ErrorCode::kPathFileAccessError, "pipe is a pipe, not a regular file"},  // no hang
      {"sock", ErrorCode::kPathFileAccessError, "sock is a socket, not a regular file"},
      {"/dev/zero", ErrorCode::kPathFileAccessError, "/dev/zero is a device, not a regular file"},
  };
  for (const auto& c : cases) {
    InputFile in;
    try {
      in.Open(c.name);
      ADD_FAILURE() << "opened " << c.name;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), c.code) << c.name;
      EXPECT_EQ(e.what(), c.message.empty() ? ErrorMessage(c.code) : c.message) << c.name;
    }
    EXPECT_FALSE(in.is_open());
  }
  WriteFile("ok", "xy");
  InputFile in;
  in.Open("ok");
  char buffer[4];
  EXPECT_EQ(in.Read(buffer, 4), 2u);
  EXPECT_EQ(in.Read(buffer, 4), 0u);
}

}  // namespace
}  // namespace tavro::base
