#include "script/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/hex.h"
#include "support/bytes.h"
#include "support/line_table.h"
#include "support/source_file.h"
#include "table/line_reader.h"
#include "table/table_file.h"
#include "view/decode.h"

namespace tavro::script {
namespace {

using table::TranslationTable;
using testing::Lines;

TranslationTable Kana() {
  return table::LoadTableFile(testing::SourcePath("tables/kana.tbl"));
}

// The text of one "> " line of a script.
ScriptText Text(const std::string& line) {
  ScriptText text;
  text.lines.push_back({.first_unit = 0, .script_line = 1, .first_column = 3});
  for (size_t pos = 0;;) {
    const size_t end = line.find('\n', pos);
    if (pos != 0) {
      text.AddChars("\n");
    }
    ParseTextLine(line.substr(pos, end - pos), text);
    if (end == std::string::npos) {
      break;
    }
    pos = end + 1;
  }
  return text;
}

// What the decoder makes of `bytes` at `offset`, every token's text joined.
std::string DecodedText(const TranslationTable& table,
                        const std::vector<uint8_t>& bytes,
                        int64_t offset) {
  view::Tokens tokens;
  view::Decode(table, bytes, offset, static_cast<int64_t>(bytes.size()), view::DataEnd::kHere,
               tokens);
  return std::string(tokens.text());
}

struct EncodeCase {
  const char* name;
  std::string table;  // line format; empty for kana.tbl
  std::string text;
  int64_t offset;
  std::vector<uint8_t> bytes;  // empty: fails
  EncodeFailure::Kind failure = EncodeFailure::Kind::kNoEntry;
  size_t failure_unit = 0;
};

TEST(Encoder, CasesOfChoice) {
  const EncodeCase cases[] = {
      {"one byte beats two", "61=a\n62=b\n80=ab\n", "ab", 0, {0x80}},
      {"shortest where the longest first is not",
       "03=abc\n01=ab\n02=cde\n04=d\n05=e\n",
       "abcde",
       0,
       {0x01, 0x02}},
      {"a pair of one-byte keys that reads as a longer key is passed over",
       "81=Y\n40=Z\n8140=X\n41=Z\n",
       "YZ",
       0,
       {0x81, 0x41}},
      {"the longer key itself", "81=Y\n40=Z\n8140=X\n", "XZ", 0, {0x81, 0x40, 0x40}},
      {"raw bytes are copied", "61=a\n", "a<$00><$FF>a", 0, {0x61, 0x00, 0xFF, 0x61}},
      {"raw bytes that make a key with the next text",
       "81=Y\n40=Z\n8140=X\n41=Z\n",
       "<$81>Z",
       0,
       {0x81, 0x41}},
      {"line breaks and end tokens",
       "61=a\n*0A\n/00=<end>\n",
       "a\na<end>",
       0,
       {0x61, 0x0A, 0x61, 0x00}},
      {"a text entry with a line break in it", "61=a\n90=a\\nb\n62=b\n*0A\n", "a\nb", 0, {0x90}},
      {"a linked entry and its bytes",
       "F0=<name>,1\n$F1=<name>,1\n61=a\n",
       "<name><$03>a",
       0,
       {0xF1, 0x03, 0x61}},
      {"a multi-byte key", "112233=あ\n61=a\n", "aあa", 0, {0x61, 0x11, 0x22, 0x33, 0x61}},
      {"the empty text", "61=a\n", "", 0, {}},
      {"a character no entry spells",
       "61=a\n62=b\n",
       "abéa",
       0,
       {},
       EncodeFailure::Kind::kNoEntry,
       2},
      {"no spelling reads back",
       "81=Y\n40=Z\n8140=X\n",
       "YZ",
       0,
       {},
       EncodeFailure::Kind::kReadsDifferently,
       0},
      {"a small-kana pair at an even offset", "", "kyo", 0, {0x89, 0xFC}},
      {"no pair at an odd offset", "", "kyo", 1, {0x6B, 0xBC}},
  };
  for (const EncodeCase& c : cases) {
    const TranslationTable table = c.table.empty() ? Kana() : Lines(c.table);
    Encoder encoder(table);
    std::vector<uint8_t> out;
    EncodeFailure failure;
    const bool ok = encoder.Encode(Text(c.text), c.offset, {}, out, failure);
    if (c.bytes.empty() && !c.text.empty()) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(failure.kind, c.failure) << c.name;
      EXPECT_EQ(failure.unit, c.failure_unit) << c.name;
      continue;
    }
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(out, c.bytes) << c.name;
  }
}

TEST(Encoder, PreferredBytesBreakTies) {
  // Both 61 and 80 spell "a": the bytes that were there are kept.
  const TranslationTable table = Lines("61=a\n80=a\n62=b\n");
  Encoder encoder(table);
  std::vector<uint8_t> out;
  EncodeFailure failure;
  const std::vector<uint8_t> old = {0x80, 0x62};
  encoder.Prefer(old, 0);
  ASSERT_TRUE(encoder.Encode(Text("ba"), 0, {}, out, failure));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x62, 0x80}));
  encoder.Prefer({}, 0);
  ASSERT_TRUE(encoder.Encode(Text("ba"), 0, {}, out, failure));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x62, 0x61}));
}

TEST(Encoder, TextMustNotReadTogetherWithWhatFollows) {
  // 81 alone is Y, but followed by the padding 00 it reads as W.
  const TranslationTable table = Lines("81=Y\n8100=W\n82=Y\n");
  Encoder encoder(table);
  std::vector<uint8_t> out;
  EncodeFailure failure;
  const std::vector<uint8_t> padding = {0x00};
  ASSERT_TRUE(encoder.Encode(Text("Y"), 0, padding, out, failure));
  EXPECT_EQ(out, std::vector<uint8_t>{0x82});
}

TEST(Encoder, BlankByte) {
  EXPECT_EQ(Encoder(Lines("41=A\n20=x\n3F= \n")).BlankByte(), 0x3F);
  EXPECT_EQ(Encoder(Lines("41=A\n")).BlankByte(), std::nullopt);
  EXPECT_EQ(Encoder(Kana()).BlankByte(), 0x20);
}

TEST(Encoder, PlaceOfAFailureNamesLineAndColumn) {
  ScriptText text;
  text.lines.push_back({.first_unit = 0, .script_line = 7, .first_column = 3});
  ParseTextLine("ab<$00>c", text);
  text.AddChars("\n");
  text.lines.push_back({.first_unit = text.size(), .script_line = 8, .first_column = 3});
  ParseTextLine("xé!", text);
  const ScriptText::Place c = text.PlaceOf(3);  // after "ab" and an escape
  EXPECT_EQ(c.line, 7);
  EXPECT_EQ(c.column, 3 + 2 + 5);
  const ScriptText::Place bang = text.PlaceOf(text.size() - 1);  // é is two bytes, one column
  EXPECT_EQ(bang.line, 8);
  EXPECT_EQ(bang.column, 5);
}

// The shortest byte string over the keys' bytes that decodes to `text`,
// found by trying every string up to four bytes long.
std::optional<size_t> ShortestByBruteForce(const TranslationTable& table,
                                           const std::vector<uint8_t>& alphabet,
                                           const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t length = 0; length <= 4; ++length) {
    std::vector<size_t> digits(length, 0);
    for (;;) {
      bytes.clear();
      for (size_t d : digits) {
        bytes.push_back(alphabet[d]);
      }
      if (DecodedText(table, bytes, 0) == text) {
        return length;
      }
      size_t k = 0;
      while (k < length && ++digits[k] == alphabet.size()) {
        digits[k++] = 0;
      }
      if (k == length) {
        break;
      }
    }
  }
  return std::nullopt;
}

TEST(Encoder, ShortestAgainstBruteForceOnRandomTables) {
  std::mt19937 random(18);
  const std::string letters = "abc";
  for (int round = 0; round < 300; ++round) {
    // Keys from a few bytes, up to three long, with texts of one to three
    // letters: overlapping keys and texts that spell one another.
    const std::vector<uint8_t> alphabet = {0x10, 0x11, 0x12, 0x13};
    std::string source;
    const int entries = 3 + static_cast<int>(random() % 5);
    for (int e = 0; e < entries; ++e) {
      const size_t key_length = 1 + random() % 3;
      std::string key;
      for (size_t k = 0; k < key_length; ++k) {
        base::AppendHex2(key, alphabet[random() % alphabet.size()]);
      }
      std::string value;
      for (size_t k = 0, n = 1 + random() % 3; k < n; ++k) {
        value += letters[random() % letters.size()];
      }
      source += key;
      source += '=';
      source += value;
      source += '\n';
    }
    const TranslationTable table = Lines(source);
    Encoder encoder(table);
    std::string text;
    for (size_t k = 0, n = random() % 5; k < n; ++k) {
      text += letters[random() % letters.size()];
    }
    std::vector<uint8_t> out;
    EncodeFailure failure;
    const std::optional<size_t> shortest = ShortestByBruteForce(table, alphabet, text);
    if (encoder.Encode(Text(text), 0, {}, out, failure)) {
      EXPECT_EQ(DecodedText(table, out, 0), text) << source << text;
      if (shortest) {
        EXPECT_LE(out.size(), *shortest) << source << text;
      }
    } else {
      // A failure is sound: nothing short spells the text either.
      EXPECT_FALSE(shortest.has_value()) << source << text;
    }
  }
}

// Tables where each text has one spelling, with texts and keys of one to
// several bytes: the encoding is each text's own key in turn, found here by
// trying every entry at every place.
TEST(Encoder, OneSpellingAgainstEntryByEntryOnRandomTables) {
  std::mt19937 random(64);
  const std::vector<std::string> letters = {"a", "b", "\xE3\x81\x82"};  // a, b, and a kana
  for (int round = 0; round < 200; ++round) {
    // Texts that do not begin one another; keys of one to six bytes, each
    // with a first byte of its own, so that none begins another either.
    std::vector<std::pair<std::string, std::string>> entries;  // key bytes, text
    std::string source;
    for (int attempt = 0; attempt < 12; ++attempt) {
      std::string text;
      for (size_t k = 0, n = 1 + random() % 4; k < n; ++k) {
        text += letters[random() % letters.size()];
      }
      const bool clashes = std::ranges::any_of(entries, [&](const auto& entry) {
        return entry.second.starts_with(text) || text.starts_with(entry.second);
      });
      if (clashes) {
        continue;
      }
      std::string key(1, static_cast<char>(0x40 + entries.size()));
      for (size_t k = 0, n = random() % 6; k < n; ++k) {
        key += static_cast<char>(0x40 + random() % 16);
      }
      entries.emplace_back(key, text);
      source += testing::HexOf(key);
      source += '=';
      source += text;
      source += '\n';
    }
    const TranslationTable table = Lines(source);
    Encoder encoder(table);
    ASSERT_TRUE(encoder.unique_spelling()) << source;

    // Entries' texts, raw bytes no key begins with, and now and then a
    // letter that may leave the rest unspelt.
    ScriptText text;
    for (size_t k = 0, n = random() % 12; k < n; ++k) {
      const unsigned pick = random() % 10;
      if (pick < 7) {
        text.AddChars(entries[random() % entries.size()].second);
      } else if (pick < 9) {
        // Raw bytes that are also texts' bytes must stay raw.
        static constexpr uint8_t kRaw[] = {0x01, 'a', 'b', 0xE3, 0x81};
        text.AddRaw(kRaw[random() % std::size(kRaw)]);
      } else {
        text.AddChars(letters[random() % letters.size()]);
      }
    }
    std::vector<uint8_t> expected;
    std::optional<size_t> unspelt;
    for (size_t pos = 0; pos < text.size() && !unspelt;) {
      if (text.is_raw(pos)) {
        expected.push_back(static_cast<uint8_t>(text.units[pos++]));
        continue;
      }
      const auto entry = std::ranges::find_if(entries, [&](const auto& e) {
        const std::string& t = e.second;
        return std::string_view(text.units).substr(pos).starts_with(t) &&
               std::all_of(text.raw.begin() + static_cast<std::ptrdiff_t>(pos),
                           text.raw.begin() + static_cast<std::ptrdiff_t>(pos + t.size()),
                           [](uint8_t r) { return r == 0; });
      });
      if (entry == entries.end()) {
        unspelt = pos;
        break;
      }
      expected.insert(expected.end(), entry->first.begin(), entry->first.end());
      pos += entry->second.size();
    }

    std::vector<uint8_t> out;
    EncodeFailure failure;
    const bool ok = encoder.Encode(text, 0, {}, out, failure);
    if (unspelt) {
      ASSERT_FALSE(ok) << source << text.units;
      EXPECT_EQ(failure.kind, EncodeFailure::Kind::kNoEntry) << source << text.units;
      EXPECT_EQ(failure.unit, *unspelt) << source << text.units;
    } else {
      ASSERT_TRUE(ok) << source << text.units;
      EXPECT_EQ(out, expected) << source << text.units;
    }
  }
}

}  // namespace
}  // namespace tavro::script
