#include "base/cp437.h"

#include <gtest/gtest.h>

#include <set>

#include "base/unicode.h"

namespace tavro::base {
namespace {

TEST(Cp437, EveryCodeHasItsOwnPrintableGlyph) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_GE(ch, U' ') << "With code: " << code;
    EXPECT_FALSE(ch >= 0x7F && ch < 0xA0) << "With code: " << code;
    EXPECT_TRUE(seen.insert(ch).second) << "With code: " << code;
    EXPECT_EQ(UnicodeToCp437(ch), code) << "With code: " << code;
  }
  // 0 shows as a blank, and a blank reads back as 32.
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 32);
}

TEST(Cp437, Landmarks) {
  const std::pair<uint8_t, char32_t> cases[] = {
      {0x01, U'\u263A'}, {0x10, U'\u25BA'}, {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9B, U'\u00A2'}, {0xB0, U'\u2591'}, {0xB2, U'\u2593'}, {0xB3, U'\u2502'},
      {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'},
      {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [code, ch] : cases) {
    EXPECT_EQ(static_cast<uint32_t>(Cp437ToUnicode(code)), static_cast<uint32_t>(ch))
        << "With code: " << int{code};
  }
}

TEST(Cp437, GlyphsOutsideTheCodePageHaveNoCode) {
  for (char32_t ch : {U'\u0001', U'\u001B', U'\u0080', U'\u20AC', U'\u3042', U'\U0001F600'}) {
    EXPECT_EQ(UnicodeToCp437(ch), std::nullopt) << "With character: " << uint32_t{ch};
  }
}

}  // namespace
}  // namespace tavro::base

namespace tavro::base {
namespace {

TEST(Cp437Text, BecomesUtf8AndBack) {
  struct Case {
    std::string text;  // code page 437
    std::string path;  // UTF-8
  };
  const Case cases[] = {
      {"plain name.bin", "plain name.bin"},
      {"caf\x82.bin", "caf\xC3\xA9.bin"},                  // é
      {"\x9D\xE1-\xB0", "\xC2\xA5\xC3\x9F-\xE2\x96\x91"},  // ¥ß-░
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8FromCp437(c.text), c.path) << c.text;
    EXPECT_EQ(Cp437FromUtf8(c.path), c.text) << c.path;
  }
  // What code page 437 cannot show, and bytes that are not UTF-8.
  EXPECT_EQ(Cp437FromUtf8("\xE3\x81\x8B.bin"), "?.bin");  // か
  EXPECT_EQ(Cp437FromUtf8("a\xFF"
                          "b\xC3"),
            "a?b?");
  // The low codes as glyphs, or as they are.
  EXPECT_EQ(Utf8FromCp437("\x01\x7F"), "\xE2\x98\xBA\xE2\x8C\x82");  // ☺⌂
  EXPECT_EQ(Utf8FromCp437("\x01\x7F\x82", Cp437Controls::kAsIs), "\x01\x7F\xC3\xA9");
}

}  // namespace
}  // namespace tavro::base
