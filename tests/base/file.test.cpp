#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

#include "base/error.h"
#include "support/app_fixture.h"

namespace tavro::base {
namespace {

class FileTest : public testing::TempFolderTest {};

ErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RuntimeError& e) {
    return e.code();
  }
  ADD_FAILURE() << "no error";
  return ErrorCode::kOverflow;
}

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
  EXPECT_EQ(CodeOf([&] { (void)f.Length(); }), ErrorCode::kBadFileNameOrNumber);
  EXPECT_EQ(CodeOf([&] { f.ReadAt(1, out); }), ErrorCode::kBadFileNameOrNumber);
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
