#include "base/escape.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace tavro::base {
namespace {

TEST(EscapeControls, ControlCharactersBecomeVisibleEscapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"table.tbl", "table.tbl"},
      {"", ""},
      // A title change, a bell and a screen clear, as a hostile name carries them.
      {"\x1B]0;PWNED\a\x1B[2J", "\\e]0;PWNED\\x07\\e[2J"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("n\0l", 3), "n\\x00l"},
      {"\x7F\x1F", "\\x7f\\x1f"},
      // A backslash is doubled, so a name cannot pass itself off as an escape.
      {"C:\\e", "C:\\\\e"},
      // Printable UTF-8 stays; C1 controls (U+009B is CSI) and broken UTF-8 do not.
      {"caf\xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80"},
      {"\xC2\x9B"
       "2J",
       "\\xc2\\x9b2J"},
      {"\xC2\xA0", "\xC2\xA0"},
      {"\x9B"
       "2J",
       "\\x9b2J"},
      {"\xC3", "\\xc3"},
      {"\xC0\x9B", "\\xc0\\x9b"},           // overlong
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      // The controls that reverse or reorder the rest of a line, and their
      // neighbours that do not.
      {"abc\xE2\x80\xAEgpj.exe", "abc\\u202egpj.exe"},  // U+202E
      {"\xE2\x80\x8B\xE2\x80\x8F\xE2\x81\xA6\xE2\x81\xA9", "\\u200b\\u200f\\u2066\\u2069"},
      {"\xE2\x80\xAA\xE2\x80\x8A\xE2\x80\x90",
       "\\u202a\xE2\x80\x8A\xE2\x80\x90"},  // U+200A, U+2010 stay
      // Every other format character and separator: U+061C, U+2028, U+2029,
      // U+FEFF, U+2060, U+206A, U+00AD, and past U+FFFF a tag.
      {"\xD8\x9C|\xE2\x80\xA8|\xE2\x80\xA9|\xEF\xBB\xBF|\xE2\x81\xA0|\xE2\x81\xAA|\xC2\xAD",
       "\\u061c|\\u2028|\\u2029|\\ufeff|\\u2060|\\u206a|\\u00ad"},
      {"\xF3\xA0\x80\x81\xF3\xA0\x81\xBF!", "\\U000e0001\\U000e007f!"},
      // Their neighbours are letters, unassigned or private: kept.
      {"\xD8\x9B\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80",
       "\xD8\x9B\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.out) << "With input: " << EscapeControls(c.in);
  }
}

// Only the format controls are escaped for the window; backslashes and the
// other controls, which its screen shows as it shows them, are kept.
TEST(EscapeFormatControls, EscapesTheFormatControlsOnly) {
  EXPECT_EQ(EscapeFormatControls("C:\\a\tb\xE2\x80\xAE"
                                 "exe.txt\xF3\xA0\x80\x81\xFF"),
            "C:\\a\tb\\u202eexe.txt\\U000e0001\xFF");
  EXPECT_EQ(EscapeFormatControls("caf\xC3\xA9"), "caf\xC3\xA9");
}

// A name with format controls, quoted as a script's first line holds it,
// reads back as itself, past U+FFFF too.
TEST(QuotedName, FormatControlsReadBack) {
  const std::string name = "a\xE2\x80\xAE\xF3\xA0\x80\x81\\U000e0001\".tbl";
  size_t length = 0;
  EXPECT_EQ(UnquotedName(QuotedName(name), &length), name);
  EXPECT_EQ(length, QuotedName(name).size());
  EXPECT_EQ(UnquotedName("\"\\U00110000\""), std::nullopt) << "past U+10FFFF";
  EXPECT_EQ(UnquotedName("\"\\U0001f60\""), std::nullopt) << "seven digits";
}

// Random names made of the pieces that need escapes read back byte for
// byte, and what EscapeControls makes of them holds no format control.
TEST(QuotedName, RandomNamesReadBack) {
  const std::string pieces[] = {"a",
                                "\\",
                                "\"",
                                "\\u202e",
                                "\\U000e0001",
                                "\x1B",
                                "\n",
                                "\xC2\x9B",
                                "\xFF",
                                "\xE2\x80\xAE",
                                "\xE2\x80\xA8",
                                "\xF3\xA0\x80\x81",
                                "\xC2\xAD",
                                "\xD8\x9C",
                                "\xF0\x9F\x98\x80",
                                "\xE3\x81\x82",
                                "\xF3\xA0",
                                "\xEF\xBB\xBF"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string name;
    for (int k = static_cast<int>(random() % 8); k > 0; --k) {
      name += pieces[random() % std::size(pieces)];
    }
    EXPECT_EQ(UnquotedName(QuotedName(name)), name) << EscapeControls(name);
    const std::string shown = EscapeControls(name);
    EXPECT_EQ(EscapeFormatControls(shown), shown) << shown;
  }
}

TEST(EscapeControls, NoByteOfTheResultIsAControl) {
  std::string every;
  for (int b = 0; b < 256; ++b) {
    every += static_cast<char>(b);
  }
  for (char c : EscapeControls(every)) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && !(byte >= 0x80 && byte < 0xA0))
        << "byte " << static_cast<int>(byte);
  }
}

}  // namespace
}  // namespace tavro::base
