#include "app/patch_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "support/app_fixture.h"
#include "support/bps_fields.h"
#include "support/run_program.h"

namespace tavro::app {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // reserves terabytes: no RLIMIT_AS under it
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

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
      {{"patch", "a.bin", "b.bin"}, 2, "ORIGINAL, MODIFIED and PATCH are needed"},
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

// A patch for standard output is made whole before a byte of it is sent:
// the same bytes as a named one, or none at all when it cannot be made.
TEST_F(PatchCommandTest, PatchToStandardOutputIsSentWholeOrNotAtAll) {
  std::string original(17 << 20, 'a');
  for (size_t k = 0; k < original.size(); k += 4093) {
    original[k] = static_cast<char>('b' + k % 23);
  }
  std::string near = original;
  near.replace(1000, 4, "EDIT");
  std::string far = near;
  far[(17 << 20) - 10] = 'Z';  // past what IPS reaches
  WriteFile("o.bin", original);
  WriteFile("near.bin", near);
  WriteFile("far.bin", far);
  for (const char* format : {"ips", "bps"}) {
    ASSERT_EQ(testing::RunTavro({"patch", "--format", format, "o.bin", "near.bin", "p"}).code, 0);
    const testing::Outcome sent =
        testing::RunTavro({"patch", "--format", format, "o.bin", "near.bin", "-"});
    EXPECT_EQ(sent.code, 0) << sent.err;
    EXPECT_EQ(sent.out, ReadFile("p")) << format;
  }
  const testing::Outcome refused =
      testing::RunTavro({"patch", "--format", "ips", "o.bin", "far.bin", "-"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("past the 16 MiB"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
}

uint32_t Crc(std::string_view bytes, uint32_t crc = 0) {
  return base::Crc32({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, crc);
}

// A BPS patch that makes a result of `size` bytes out of `source` by
// repeating it: the whole of it, then a copy of the result onto itself.
// `claimed` is the size its header gives, `crc` the result's CRC32 it names.
std::string RepeatingBps(std::string_view source, uint64_t size, uint64_t claimed, uint32_t crc) {
  std::string patch = "BPS1";
  testing::PutBpsNumber(patch, source.size());
  testing::PutBpsNumber(patch, claimed);
  testing::PutBpsNumber(patch, 0);
  testing::PutBpsNumber(patch, (source.size() - 1) << 2 | 0);  // SourceRead
  if (size > source.size()) {
    testing::PutBpsNumber(patch, (size - source.size() - 1) << 2 | 3);  // TargetCopy from 0
    testing::PutBpsNumber(patch, 0);
  }
  testing::PutCrc32(patch, Crc(source));
  testing::PutCrc32(patch, crc);
  testing::PutCrc32(patch, Crc(patch));
  return patch;
}

std::string Source() {
  std::string source(1 << 16, '\0');
  for (size_t k = 0; k < source.size(); ++k) {
    source[k] = static_cast<char>(k * 131 / 7);
  }
  return source;
}

// The CRC32 and size of a file, read a piece at a time.
std::pair<uint32_t, uint64_t> CrcOfFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::string piece(1 << 20, '\0');
  uint32_t crc = 0;
  uint64_t size = 0;
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    crc = Crc(std::string_view(piece).substr(0, static_cast<size_t>(in.gcount())), crc);
    size += static_cast<uint64_t>(in.gcount());
  }
  return {crc, size};
}

void ExpectNoTemporaryFiles() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tavro-")) << entry.path();
  }
}

// The result is written as it is made: a header that claims 16 GiB takes
// nothing before the patch is found short, and a result larger than the
// memory the program may have is made all the same.
TEST_F(PatchCommandTest, BpsResultIsWrittenAsItIsMadeInBoundedMemory) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  }
  constexpr uint64_t kLimit = uint64_t{128} << 20;
  const std::string source = Source();
  WriteFile("game.bin", source);

  WriteFile("claims.bps", RepeatingBps(source, source.size(), uint64_t{16} << 30, 0));
  const testing::Outcome claimed =
      testing::RunTavro({"apply", "-o", "out.bin", "claims.bps", "game.bin"}, kLimit);
  EXPECT_EQ(claimed.code, 2) << claimed.err;
  EXPECT_NE(claimed.err.find("it writes 65536 of 17179869184 bytes; nothing written"),
            std::string::npos)
      << claimed.err;
  EXPECT_FALSE(std::filesystem::exists("out.bin"));

  constexpr uint64_t kSize = uint64_t{320} << 20;
  uint32_t crc = 0;
  for (uint64_t k = 0; k < kSize / source.size(); ++k) {
    crc = Crc(source, crc);
  }
  WriteFile("big.bps", RepeatingBps(source, kSize, kSize, crc));
  const testing::Outcome made = testing::RunTavro({"apply", "big.bps", "game.bin"}, kLimit);
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(CrcOfFile("game.bin"), std::make_pair(crc, kSize));

  // A source larger than the limit is read where it lies: all of it, and a
  // byte more.
  std::string longer = "BPS1";
  testing::PutBpsNumber(longer, kSize);
  testing::PutBpsNumber(longer, kSize + 1);
  testing::PutBpsNumber(longer, 0);
  testing::PutBpsNumber(longer, (kSize - 1) << 2 | 0);  // SourceRead
  testing::PutBpsNumber(longer, 0 << 2 | 1);            // TargetRead
  longer += '!';
  testing::PutCrc32(longer, crc);
  testing::PutCrc32(longer, Crc("!", crc));
  testing::PutCrc32(longer, Crc(longer));
  WriteFile("longer.bps", longer);
  const testing::Outcome read = testing::RunTavro({"apply", "longer.bps", "game.bin"}, kLimit);
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(CrcOfFile("game.bin"), std::make_pair(Crc("!", crc), kSize + 1));
  ExpectNoTemporaryFiles();
}

// A result whose CRC32 is not the one the patch names is found at its end:
// its new file goes, and FILE, or OUT, is as it was.
// A patch that would make a result of 64 GiB is carried out no further once
// it is known to be for another file, or damaged: refused at once, leaving
// nothing, rather than after writing it all.
TEST_F(PatchCommandTest, APatchForAnotherFileOrDamagedIsRefusedBeforeItsResultIsMade) {
  const std::string source = Source();
  std::string other = source;
  other[100] ^= 1;
  WriteFile("game.bin", source);
  WriteFile("other.bin", other);
  constexpr uint64_t kHuge = uint64_t{64} << 30;
  const std::string patch = RepeatingBps(source, kHuge, kHuge, 0);
  std::string damaged = patch;
  damaged[damaged.size() - 10] ^= 1;  // the result's CRC32, which the patch's covers
  WriteFile("huge.bps", patch);
  WriteFile("damaged.bps", damaged);
  const struct {
    const char* patch;
    const char* file;
    const char* says;
  } cases[] = {
      {"huge.bps", "other.bin", "for another file"},
      {"damaged.bps", "game.bin", "its own CRC32 does not match"},
  };
  for (const auto& c : cases) {
    const testing::Outcome run = testing::RunTavro({"apply", "-o", "out.bin", c.patch, c.file});
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists("out.bin"));
  ExpectNoTemporaryFiles();
}

TEST_F(PatchCommandTest, BpsResultWithAWrongCrcLeavesNothing) {
  const std::string source = Source();
  constexpr uint64_t kSize = uint64_t{12} << 20;  // past what is held in memory at once
  uint32_t crc = 0;
  for (uint64_t k = 0; k < kSize / source.size(); ++k) {
    crc = Crc(source, crc);
  }
  WriteFile("game.bin", source);
  WriteFile("out.bin", "before");
  WriteFile("good.bps", RepeatingBps(source, kSize, kSize, crc));
  WriteFile("bad.bps", RepeatingBps(source, kSize, kSize, crc ^ 1));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"apply", "bad.bps", "game.bin"},
           {"apply", "-o", "out.bin", "bad.bps", "game.bin"},
           {"apply", "-o", "new.bin", "bad.bps", "game.bin"},
           {"apply", "-o", "-", "bad.bps", "game.bin"},
       }) {
    const testing::Outcome run = testing::RunTavro(args);
    EXPECT_EQ(run.code, 2) << args[2];
    EXPECT_NE(run.err.find("the result's CRC32 is not the one the patch names"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "") << "nothing reaches standard output";
  }
  EXPECT_EQ(ReadFile("game.bin"), source);
  EXPECT_EQ(ReadFile("out.bin"), "before");
  EXPECT_FALSE(std::filesystem::exists("new.bin"));
  ExpectNoTemporaryFiles();

  // The good one, to standard output (held until it is known good) and to a file.
  const testing::Outcome out = testing::RunTavro({"apply", "-o", "-", "good.bps", "game.bin"});
  ASSERT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out.size(), kSize);
  EXPECT_EQ(Crc(out.out), crc);
  ASSERT_EQ(testing::RunTavro({"apply", "good.bps", "game.bin"}).code, 0);
  EXPECT_EQ(CrcOfFile("game.bin"), std::make_pair(crc, kSize));
}

}  // namespace
}  // namespace tavro::app
