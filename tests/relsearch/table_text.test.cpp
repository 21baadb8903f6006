#include "relsearch/table_text.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tavro::relsearch {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The `HEX=text` entries of a table text: key bytes (as hex) to text.
std::map<std::string, std::string> Entries(const std::string& text) {
  std::map<std::string, std::string> entries;
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    const size_t eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    EXPECT_TRUE(entries.emplace(line.substr(0, eq), line.substr(eq + 1)).second)
        << "a key made twice: " << line;
  }
  return entries;
}

TEST(MakeTableText, GivesTheWholeAlphabetAtTheValuesAHitImplies) {
  struct Case {
    Alphabet alphabet;
    Unit unit;
    Hit hit;
    size_t letters;
    std::string first_line, last_line;
  };
  const Case cases[] = {
      {Alphabet::kUpper, Unit::k8, {0x40, 0x20}, 26, "20=A", "39=Z"},
      {Alphabet::kLower, Unit::k8, {0, 0xE6}, 26, "E6=a", "FF=z"},
      {Alphabet::kHiragana, Unit::k8, {0, 0x0A}, 46, "0A=あ", "37=ん"},
      {Alphabet::kKatakana, Unit::k16Big, {0, 0x82F0}, 46, "82F0=ア", "831D=ン"},
      {Alphabet::kUpper, Unit::k16Little, {0, 0x00FA}, 26, "FA00=A", "1301=Z"},
  };
  for (const Case& c : cases) {
    const std::string text = MakeTableText(c.alphabet, c.unit, c.hit);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos) << "LF line ends only";
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), c.letters + 1);
    EXPECT_EQ(lines[0], "# Made by relative search from the hit at " + OffsetText(c.hit.offset));
    EXPECT_EQ(lines[1], c.first_line);
    EXPECT_EQ(lines.back(), c.last_line);
    EXPECT_EQ(Entries(text).size(), c.letters);
  }
}

TEST(MakeTableText, ReadsTheHitsWordBack) {
  // "CAT" in 16-bit little endian units whose A is 0x81F0: F2 81 F0 81 03 82.
  const ParsedWord parsed = ParseWord("CAT");
  ASSERT_TRUE(parsed.word);
  const std::vector<uint8_t> data = {0x00, 0xF2, 0x81, 0xF0, 0x81, 0x03, 0x82};
  std::vector<Hit> hits;
  ScanRelative(
      *parsed.word, Unit::k16Little,
      [&data](int64_t offset, std::span<uint8_t> out) {
        const size_t n = std::min(out.size(), data.size() - static_cast<size_t>(offset));
        std::copy_n(data.begin() + offset, n, out.begin());
        return n;
      },
      0, static_cast<int64_t>(data.size()),
      [&hits](const Hit& hit) {
        hits.push_back(hit);
        return true;
      });
  ASSERT_EQ(hits, (std::vector<Hit>{{1, 0x81F0}}));

  const auto entries = Entries(MakeTableText(Alphabet::kUpper, Unit::k16Little, hits[0]));
  std::string word;
  for (size_t at = 1; at < data.size(); at += 2) {
    char key[5];
    std::snprintf(key, sizeof key, "%02X%02X", data[at], data[at + 1]);
    word += entries.at(key);
  }
  EXPECT_EQ(word, "CAT");
}

}  // namespace
}  // namespace tavro::relsearch
