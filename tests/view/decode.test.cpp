#include "view/decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/line_table.h"
#include "table/line_reader.h"
#include "view/pair_text.h"

namespace tavro::view {
namespace {

using table::LineTable;
using table::TranslationTable;
using testing::Lines;

const char* KindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::kPlain:
      return "";
    case TokenKind::kEnd:
      return "end ";
    case TokenKind::kLineBreak:
      return "break ";
    case TokenKind::kLinked:
      return "linked ";
    case TokenKind::kUnknown:
      return "unknown ";
    case TokenKind::kSwitch:
      return "switch ";
  }
  return "?";
}

// "offset+length kind text" for each token, so a case reads as what the
// text pane would get.
std::vector<std::string> Describe(const Tokens& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens.list()) {
    out.push_back(std::to_string(t.offset) + "+" + std::to_string(t.length) + " " +
                  KindName(t.kind) + std::string(tokens.Text(t)));
  }
  return out;
}

std::vector<std::string> DecodeAll(const TranslationTable& table,
                                   std::vector<uint8_t> bytes,
                                   int64_t first_offset = 0) {
  Tokens tokens;
  int64_t stop = Decode(table, bytes, first_offset, static_cast<int64_t>(bytes.size()),
                        DataEnd::kHere, tokens);
  EXPECT_GE(stop, static_cast<int64_t>(bytes.size()));
  return Describe(tokens);
}

struct DecodeCase {
  std::vector<uint8_t> bytes;
  std::vector<std::string> tokens;
};

TEST(Decode, LineTableTakesTheLongestKey) {
  TranslationTable table =
      Lines("05=か\n050F=が\nF3F5=x\nF3F501=y\n/FF=<end>\n/EE\n*FE\n$F0=name,2\n41=A\n42=a\\nb\n");
  const DecodeCase cases[] = {
      {{0x05, 0x0F, 0x05}, {"0+2 が", "2+1 か"}},
      {{0xF3, 0xF5, 0x01, 0xF3, 0xF5, 0x02}, {"0+3 y", "3+2 x", "5+1 unknown ."}},
      {{0xF3, 0xF5}, {"0+2 x"}},
      {{0xF3, 0x41}, {"0+1 unknown .", "1+1 A"}},
      {{0x00}, {"0+1 unknown ."}},
      {{0xFE, 0xFF, 0xEE, 0x42}, {"0+1 break \n", "1+1 end <end>", "2+1 end ", "3+1 a\nb"}},
      {{0xF0, 0x01, 0xFF, 0x41}, {"0+3 linked name<$01><$FF>", "3+1 A"}},
      {{0xF0, 0x05, 0x0F}, {"0+3 linked name<$05><$0F>"}},
      {{0x41, 0xF0, 0x9A}, {"0+1 A", "1+2 linked name<$9A>"}},
      {{0xF0}, {"0+1 linked name"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(table, c.bytes), c.tokens);
  }
}

// A file of three tables: kana first, then kanji (switched to for counted
// tokens or until bytes it lacks) and names (nested from kanji).
const char* const kSwitchTables =
    "41=a\n42=b\n/00\n"
    "!F0=kanji,1\n!F1=[kanji],2\n!F2=kanji,0\n!F3=<K>,@kanji:-1\n!F4=nowhere,1\n"
    "@kanji\n41=\u5C71\n42=\u5DDD\n4343=\u7530\n!F5=names,1\n"
    "@names\n41=Ann\n";

TEST(Decode, SwitchesReadTheTokensAfterThemThroughAnotherTable) {
  const TranslationTable table = Lines(kSwitchTables);
  const DecodeCase cases[] = {
      // One token through kanji, then back.
      {{0xF0, 0x41, 0x41}, {"0+1 switch ", "1+1 \u5C71", "2+1 a"}},
      // Two, a longer key among them.
      {{0xF1, 0x43, 0x43, 0x42, 0x42}, {"0+1 switch ", "1+2 \u7530", "3+1 \u5DDD", "4+1 b"}},
      // Until bytes kanji lacks, which the first table reads.
      {{0xF2, 0x41, 0x42, 0x00, 0x41},
       {"0+1 switch ", "1+1 \u5C71", "2+1 \u5DDD", "3+1 end ", "4+1 a"}},
      {{0xF2, 0x41, 0x99, 0x41}, {"0+1 switch ", "1+1 \u5C71", "2+1 unknown .", "3+1 a"}},
      {{0xF2, 0x41, 0xF0, 0x41}, {"0+1 switch ", "1+1 \u5C71", "2+1 switch ", "3+1 \u5C71"}},
      // A label, and back at once.
      {{0xF3, 0x41}, {"0+1 switch <K>", "1+1 a"}},
      // Nested: the switch to names counts as kanji's one token.
      {{0xF0, 0xF5, 0x41, 0x41}, {"0+1 switch ", "1+1 switch ", "2+1 Ann", "3+1 a"}},
      // An unknown ID is a linked entry, as it always was.
      {{0xF4, 0x41, 0x41}, {"0+2 linked nowhere<$41>", "2+1 a"}},
      // A switch at the data's end, and one whose table the data ends in.
      {{0x41, 0xF0}, {"0+1 a", "1+1 switch "}},
      {{0xF1, 0x41}, {"0+1 switch ", "1+1 \u5C71"}},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeAll(table, c.bytes), c.tokens);
  }
}

// A decode stopped in the middle goes on where it stopped, in the same table.
TEST(Decode, TheStateCarriesFromOneDecodeToTheNext) {
  const TranslationTable table = Lines(kSwitchTables);
  const std::vector<uint8_t> bytes = {0xF2, 0x41, 0x42, 0x41, 0x00, 0x41};
  Tokens whole;
  Decode(table, bytes, 0, std::ssize(bytes), DataEnd::kHere, whole);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    Tokens pieces;
    DecodeState state;
    const int64_t stop = Decode(table, std::span(bytes).first(cut), 0, static_cast<int64_t>(cut),
                                DataEnd::kGoesOn, pieces, &state);
    Decode(table, std::span(bytes).subspan(static_cast<size_t>(stop)), stop,
           std::ssize(bytes) - stop, DataEnd::kHere, pieces, &state);
    EXPECT_EQ(Describe(pieces), Describe(whole)) << "cut at " << cut;
  }
}

TEST(Decode, FieldTableJoinsSmallKanaAtEvenOffsets) {
  TranslationTable table;
  table.SetEntry(0x10, "ka");
  table.SetEntry(0x11, "<small tsu>");
  table.SetEntry(0x20, "ki");
  table.SetEntry(0x21, "<small ya>");
  table.SetEntry(0x82, "\x82");  // é in code page 437
  const DecodeCase cases[] = {
      {{0x11, 0x10, 0x20, 0x21}, {"0+2 kka", "2+2 kya"}},
      {{0x10, 0x11, 0x10}, {"0+1 ka", "1+1 <small tsu>", "2+1 ka"}},
      {{0x11}, {"0+1 <small tsu>"}},
      {{0x11, 0x00}, {"0+2 .."}},
      {{0x00, 0x82}, {"0+1 unknown .", "1+1 é"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(table, c.bytes), c.tokens);
  }
  // The pairs follow the offsets' parity, not where the bytes begin.
  EXPECT_EQ(DecodeAll(table, {0x20, 0x11, 0x10}, 0),
            (std::vector<std::string>{"0+1 ki", "1+1 <small tsu>", "2+1 ka"}));
  EXPECT_EQ(DecodeAll(table, {0x20, 0x11, 0x10}, 7),
            (std::vector<std::string>{"7+1 ki", "8+2 kka"}));
}

TEST(Decode, FieldTableTextIsThePagesPairTexts) {
  // The text pane of a 256-field table shows each pair's PairText; decoding
  // from an even offset must give the same text, pair by pair.
  const char* texts[] = {"ka", "ki", "i", "KI", "<small tsu>", "<small ya>", "<SMALL YO>", "", "x"};
  std::mt19937 rng(3);
  for (int round = 0; round < 100; ++round) {
    TranslationTable table;
    for (int b = 0; b < 16; ++b) {
      table.SetEntry(static_cast<uint8_t>(b), texts[rng() % std::size(texts)]);
    }
    std::vector<uint8_t> bytes(64);
    std::string expected;
    for (size_t k = 0; k < bytes.size(); ++k) {
      bytes[k] = static_cast<uint8_t>(rng() % 16);
    }
    for (size_t k = 0; k < bytes.size(); k += 2) {
      expected += PairText(ByteText(table, bytes[k]), ByteText(table, bytes[k + 1]));
    }
    Tokens tokens;
    Decode(table, bytes, 2 * round, std::ssize(bytes), DataEnd::kHere, tokens);
    ASSERT_EQ(tokens.text(), expected) << "round " << round;
  }
}

TEST(Decode, LineTableJoinsOneByteSmallKanaOnly) {
  TranslationTable table = Lines("10=ka\n11=<small tsu>\n20=ki\n21=<small ya>\n2010=x\n");
  const DecodeCase cases[] = {
      {{0x11, 0x10}, {"0+2 kka"}},
      {{0x20, 0x21}, {"0+2 kya"}},
      {{0x11, 0x20, 0x10}, {"0+1 <small tsu>", "1+2 x"}},
      {{0x10, 0x20, 0x21}, {"0+1 ka", "1+1 ki", "2+1 <small ya>"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeAll(table, c.bytes), c.tokens);
  }
}

TEST(Decode, StopsBeforeTheLimitAndGoesOnFromWhereItStopped) {
  TranslationTable table = Lines("41=A\n4142=AB\n");
  Tokens tokens;
  const std::vector<uint8_t> bytes = {0x41, 0x41, 0x42, 0x41};
  // Only tokens that begin before the limit; the last one runs past it.
  EXPECT_EQ(Decode(table, bytes, 0, 2, DataEnd::kHere, tokens), 3);
  EXPECT_EQ(Describe(tokens), (std::vector<std::string>{"0+1 A", "1+2 AB"}));
  // More may follow: the last 41 could begin a 4142.
  tokens.Clear();
  EXPECT_EQ(Decode(table, bytes, 0, 4, DataEnd::kGoesOn, tokens), 3);
  EXPECT_EQ(tokens.size(), 2u);
}

// A table of random keys of 1 to 3 bytes over few byte values, so that keys
// overlap as prefixes of each other, with some linked entries.
std::string RandomTable(std::mt19937& rng) {
  std::string text;
  std::uniform_int_distribution<int> length(1, 3);
  std::uniform_int_distribution<int> value(0, 5);
  std::uniform_int_distribution<int> kind(0, 9);
  for (int k = 0; k < 30; ++k) {
    std::string key;
    for (int n = length(rng); n > 0; --n) {
      key += "0" + std::to_string(value(rng));
    }
    const int what = kind(rng);
    if (what == 0) {
      text += "$" + key + "=L,2\n";
    } else if (what == 1) {
      text += "/" + key + "=E\n";
    } else {
      text += key + "=t" + std::to_string(k) + "\n";
    }
  }
  return text;
}

// The plain definition: at each place, the entry with the longest key that
// the bytes start with, found by trying every entry.
std::vector<std::string> Oracle(const LineTable& table, const std::vector<uint8_t>& bytes) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const table::LineEntry* best = nullptr;
    for (const auto& e : table.entries()) {
      if (e.key_length > bytes.size() - pos || (best && e.key_length <= best->key_length)) {
        continue;
      }
      uint64_t key = 0;
      for (size_t k = 0; k < e.key_length; ++k) {
        key = (key << 8) | bytes[pos + k];
      }
      if (key == e.key) {
        best = &e;
      }
    }
    std::string desc = std::to_string(pos) + "+";
    if (best == nullptr) {
      out.push_back(desc + "1 unknown .");
      ++pos;
      continue;
    }
    size_t length = best->key_length;
    std::string text = best->text;
    const bool linked = best->kind == table::EntryKind::kLinked;
    if (linked) {
      for (size_t k = 0; k < best->linked_count && pos + length < bytes.size(); ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<$%02X>", bytes[pos + length]);
        text += hex;
        ++length;
      }
    }
    const char* kind = linked ? "linked " : best->kind == table::EntryKind::kEnd ? "end " : "";
    desc += std::to_string(length);
    desc += ' ';
    desc += kind;
    desc += text;
    out.push_back(desc);
    pos += length;
  }
  return out;
}

TEST(Decode, MatchesThePlainDefinitionOnRandomInput) {
  std::mt19937 rng(14);
  std::uniform_int_distribution<int> byte(0, 6);
  for (int round = 0; round < 200; ++round) {
    TranslationTable table = Lines(RandomTable(rng));
    std::vector<uint8_t> bytes(64);
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(byte(rng));
    }
    const std::vector<std::string> expected = Oracle(*table.lines(), bytes);
    ASSERT_EQ(DecodeAll(table, bytes), expected) << "round " << round;

    // Fed in pieces that may end anywhere, it gives the same tokens.
    Tokens tokens;
    size_t pos = 0;
    while (pos < bytes.size()) {
      size_t end = std::min(bytes.size(), pos + 1 + static_cast<size_t>(byte(rng)));
      const bool last = end == bytes.size();
      std::span<const uint8_t> piece(bytes.data() + pos, end - pos);
      int64_t stop =
          Decode(table, piece, static_cast<int64_t>(pos), static_cast<int64_t>(piece.size()),
                 last ? DataEnd::kHere : DataEnd::kGoesOn, tokens);
      pos += static_cast<size_t>(stop);
    }
    ASSERT_EQ(Describe(tokens), expected) << "round " << round << ", in pieces";
  }
}

}  // namespace
}  // namespace tavro::view
