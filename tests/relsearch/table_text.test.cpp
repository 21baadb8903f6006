#include "relsearch/table_text.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_reader.h"
#include "support/printers.h"
#include "table/table_file.h"
#include "view/decode.h"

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

// The table made from a hit, read by the table reader, decodes the hit's
// bytes to the word again.
TEST(MakeTableText, ReadsTheHitsWordBack) {
  struct Case {
    std::string word;
    Unit unit;
    std::vector<uint8_t> data;  // the word after one byte of something else
  };
  const Case cases[] = {
      {"HELLO", Unit::k8, {0xFF, 0x27, 0x24, 0x2B, 0x2B, 0x2E}},
      {"hello", Unit::k8, {0x00, 0xC8, 0xC5, 0xCC, 0xCC, 0xCF}},
      {"さくら", Unit::k8, {0x00, 0x14, 0x11, 0x30}},
      {"サクラ", Unit::k8, {0x00, 0x14, 0x11, 0x30}},
      // "CAT" in 16-bit units whose A is 0x81F0.
      {"CAT", Unit::k16Little, {0x00, 0xF2, 0x81, 0xF0, 0x81, 0x03, 0x82}},
      {"CAT", Unit::k16Big, {0x00, 0x81, 0xF2, 0x81, 0xF0, 0x82, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const ParsedWord parsed = ParseWord(c.word);
    ASSERT_TRUE(parsed.word) << parsed.error;
    std::vector<Hit> hits;
    ScanRelative(*parsed.word, c.unit, testing::MemoryReader(c.data), 0,
                 static_cast<int64_t>(c.data.size()), [&hits](const Hit& hit) {
                   hits.push_back(hit);
                   return true;
                 });
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_EQ(hits[0].offset, 1);

    const std::string text = MakeTableText(parsed.word->alphabet, c.unit, hits[0]);
    const table::TranslationTable table = table::ParseAnyTable(text, "relative.tbl");
    ASSERT_TRUE(table.is_line_format());
    view::Tokens tokens;
    view::Decode(table, std::span(c.data).subspan(1), 1, static_cast<int64_t>(c.data.size()) - 1,
                 view::DataEnd::kHere, tokens);
    EXPECT_EQ(tokens.text(), c.word);
  }
}

}  // namespace
}  // namespace tavro::relsearch
