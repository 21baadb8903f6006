#include "view/token_starts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/hex.h"
#include "support/line_table.h"
#include "support/memory_reader.h"
#include "table/line_reader.h"

namespace tavro::view {
namespace {

using base::Hex2;
using table::TranslationTable;
using testing::Lines;

// The plain definition: decode everything from the first byte, and take the
// last token that begins at or before the offset.
std::vector<int64_t> StartsFromTheBeginning(const TranslationTable& table,
                                            const std::vector<uint8_t>& data) {
  Tokens tokens;
  Decode(table, data, 0, std::ssize(data), DataEnd::kHere, tokens);
  std::vector<int64_t> starts;
  for (const Token& token : tokens.list()) {
    starts.push_back(token.offset);
  }
  return starts;
}

int64_t Holding(const std::vector<int64_t>& starts, int64_t offset) {
  return *std::prev(std::upper_bound(starts.begin(), starts.end(), offset));
}

// Keys of one to four bytes from a few values, linked entries, and the
// small kana that pair one-byte tokens at even offsets.
std::string RandomTable(std::mt19937& random) {
  static const char* kTexts[] = {"a", "<small yo>", "ki", "<small tsu>", "b", "\\n"};
  std::string table;
  for (int e = 0, n = 3 + static_cast<int>(random() % 12); e < n; ++e) {
    std::string key;
    for (size_t k = 0, length = 1 + random() % 4; k < length; ++k) {
      key += Hex2(0x40 + static_cast<int>(random() % 5));
    }
    if (random() % 7 == 0) {
      table += "$" + key + "=L," + std::to_string(random() % 4) + "\n";
    } else {
      table += key + "=" + kTexts[random() % std::size(kTexts)] + "\n";
    }
  }
  return table;
}

std::vector<uint8_t> RandomData(std::mt19937& random, size_t size) {
  std::vector<uint8_t> data(size);
  for (uint8_t& b : data) {
    b = static_cast<uint8_t>(random() % 16 == 0 ? random() % 256 : 0x40 + random() % 5);
  }
  return data;
}

// Against the decode from the data's start, at random offsets in random
// order with one finder (which keeps what it found), then after random
// changes to the data that the finder is told of.
TEST(TokenStarts, AgreeWithTheDecodeFromTheStart) {
  std::mt19937 random(2412);
  for (int round = 0; round < 300; ++round) {
    const std::string source = RandomTable(random);
    const TranslationTable table = Lines(source);
    std::vector<uint8_t> data = RandomData(random, 1 + random() % 3000);
    TokenStarts finder;
    for (int change = 0; change < 3; ++change) {
      const std::vector<int64_t> starts = StartsFromTheBeginning(table, data);
      for (int q = 0; q < 40; ++q) {
        const auto offset = static_cast<int64_t>(random() % data.size());
        const TokenStarts::Found found =
            finder.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), offset);
        ASSERT_TRUE(found.exact);
        ASSERT_EQ(found.start, Holding(starts, offset)) << source << " at " << offset;
      }
      const size_t at = random() % data.size();
      data[at] = static_cast<uint8_t>(0x40 + random() % 5);
      finder.ForgetFrom(static_cast<int64_t>(at), table);
    }
  }
}

// Two or three tables with switches of every kind between them, nested.
std::string RandomSwitchTables(std::mt19937& random) {
  const int tables = 2 + static_cast<int>(random() % 2);
  std::string text;
  for (int t = 0; t < tables; ++t) {
    if (t > 0) {
      text += "@t" + std::to_string(t) + "\n";
    }
    for (int e = 0, n = 3 + static_cast<int>(random() % 6); e < n; ++e) {
      std::string key;
      for (size_t k = 0, length = 1 + random() % 2; k < length; ++k) {
        key += Hex2(0x40 + static_cast<int>(random() % 6));
      }
      switch (random() % 6) {
        case 0:
          text += "!" + key + "=t" + std::to_string(1 + random() % (tables - 1)) + "," +
                  std::to_string(static_cast<int>(random() % 4) - 1) + "\n";
          break;
        case 1:
          text += "/" + key + "\n";
          break;
        default:
          text += key + "=x\n";
      }
    }
  }
  return text;
}

// The state at `start`: what the decode from the data's first byte has
// come to when it gets there.
DecodeState StateAt(const TranslationTable& table,
                    const std::vector<uint8_t>& data,
                    int64_t start) {
  Tokens tokens;
  DecodeState state;
  Decode(table, data, 0, start, DataEnd::kHere, tokens, &state);
  return state;
}

TEST(TokenStarts, AgreeWithTheDecodeFromTheStartThroughSwitches) {
  std::mt19937 random(77);
  int switched = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string source = RandomSwitchTables(random);
    const TranslationTable table = Lines(source);
    if (!table.has_switches()) {
      continue;
    }
    const std::vector<uint8_t> data = RandomData(random, 1 + random() % 2000);
    const std::vector<int64_t> starts = StartsFromTheBeginning(table, data);
    TokenStarts finder;
    for (int q = 0; q < 30; ++q) {
      const auto offset = static_cast<int64_t>(random() % data.size());
      const TokenStarts::Found found =
          finder.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), offset);
      ASSERT_TRUE(found.exact) << source << " at " << offset;
      ASSERT_EQ(found.start, Holding(starts, offset)) << source << " at " << offset;
      ASSERT_TRUE(found.state == StateAt(table, data, found.start)) << source << " at " << offset;
      switched += found.state.depth > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(switched, 100) << "the cases reach switched text";
}

// All keys two bytes long, and text made only of them: the decodings from
// even and odd offsets never meet, so the answer lies at the data's start.
TEST(TokenStarts, ChainsThatNeverMeetGoBackToTheStart) {
  const TranslationTable table = Lines("4040=a\n4141=b\n4041=c\n4140=d\n");
  std::mt19937 random(5);
  std::vector<uint8_t> data(200'001);
  for (uint8_t& b : data) {
    b = static_cast<uint8_t>(0x40 + random() % 2);
  }
  for (const int64_t offset : {int64_t{0}, int64_t{1}, int64_t{150'001}, int64_t{200'000}}) {
    TokenStarts finder;
    const TokenStarts::Found found =
        finder.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), offset);
    EXPECT_TRUE(found.exact);
    EXPECT_EQ(found.start, offset - offset % 2) << offset;
  }
  // Within a budget too small to tell, the answer says it is a guess.
  TokenStarts finder;
  const TokenStarts::Found guess =
      finder.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), 150'001, 1000);
  EXPECT_FALSE(guess.exact);
  // Read from a budget of whole pages back, the guess for a page's first
  // byte is right for keys all of one length.
  TokenStarts pages;
  const TokenStarts::Found page =
      pages.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), 192 * 700, 192 * 4);
  EXPECT_FALSE(page.exact);
  EXPECT_EQ(page.start, 192 * 700);
  // A start found once serves the pages after it.
  finder.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), 100'001);
  const TokenStarts::Found near =
      finder.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), 100'801, 1000);
  EXPECT_TRUE(near.exact);
  EXPECT_EQ(near.start, 100'800);
}

TEST(TokenStarts, FieldTablesPairAtEvenOffsets) {
  TranslationTable table;
  table.SetEntry(0x41, "ki");
  table.SetEntry(0x42, "<small yo>");
  const std::vector<uint8_t> data = {0x41, 0x42, 0x42, 0x41, 0x41, 0x42};
  const std::vector<int64_t> starts = StartsFromTheBeginning(table, data);
  TokenStarts finder;
  for (int64_t offset = 0; offset < std::ssize(data); ++offset) {
    EXPECT_EQ(
        finder.TokenHolding(table, testing::MemoryReader(data), std::ssize(data), offset).start,
        Holding(starts, offset))
        << offset;
  }
}

}  // namespace
}  // namespace tavro::view
