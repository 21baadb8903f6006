#include "relsearch/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "relsearch/word.h"
#include "support/memory_reader.h"
#include "support/printers.h"

namespace tavro::relsearch {
namespace {

using Bytes = std::vector<uint8_t>;

Word Parse(const std::string& text) {
  const ParsedWord parsed = ParseWord(text);
  EXPECT_TRUE(parsed.word) << text << ": " << parsed.error;
  return parsed.word.value_or(Word{});
}

std::vector<Hit> Scan(const Word& word,
                      Unit unit,
                      const Bytes& data,
                      size_t block_size = search::kBlockSize,
                      int64_t start = 0) {
  std::vector<Hit> hits;
  const ScanEnd end = ScanRelative(
      word, unit, testing::MemoryReader(data), start, static_cast<int64_t>(data.size()),
      [&hits](const Hit& hit) {
        hits.push_back(hit);
        return true;
      },
      {}, block_size);
  EXPECT_EQ(end, ScanEnd::kFinished);
  return hits;
}

// The plain definition: at every offset, the word's letters stand at the
// distances of their ranks, and the whole alphabet fits in the unit.
std::vector<Hit> BruteForce(const Word& word, Unit unit, const Bytes& data, int64_t start = 0) {
  const int64_t width = UnitBytes(unit);
  const int64_t size = static_cast<int64_t>(word.ranks.size()) * width;
  auto unit_at = [&](int64_t at) -> int64_t {
    if (unit == Unit::k8) {
      return data[at];
    }
    const int64_t lo = data[at], hi = data[at + 1];
    return unit == Unit::k16Little ? hi * 256 + lo : lo * 256 + hi;
  };
  std::vector<Hit> hits;
  for (int64_t o = start; o + size <= static_cast<int64_t>(data.size()); ++o) {
    const int64_t first =
        unit_at(o + static_cast<int64_t>(word.first_known) * width) - word.ranks[word.first_known];
    bool hit = first >= 0 && first + AlphabetSize(word) - 1 <= UnitTop(unit);
    for (size_t k = 0; hit && k < word.ranks.size(); ++k) {
      hit = word.ranks[k] == kWildcard ||
            unit_at(o + static_cast<int64_t>(k) * width) == first + word.ranks[k];
    }
    if (hit) {
      hits.push_back({o, static_cast<uint32_t>(first)});
    }
  }
  return hits;
}

// "HELLO" in an alphabet whose A is 0x20.
const Bytes kHello = {0x27, 0x24, 0x2B, 0x2B, 0x2E};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

struct ScanCase {
  const char* name;
  std::string word;
  Unit unit;
  Bytes data;
  std::vector<Hit> hits;
  size_t block_size = search::kBlockSize;
};

TEST(ScanRelative, FindsTheWordsWhoseLettersStandAtTheirDistances) {
  const Bytes noise = {0x00, 0x90, 0x13, 0x77, 0xFE, 0x01, 0x55};
  const ScanCase cases[] = {
      {"at offset 0", "HELLO", Unit::k8, Concat({kHello, noise}), {{0, 0x20}}},
      {"at the end", "HELLO", Unit::k8, Concat({noise, kHello}), {{7, 0x20}}},
      {"alone", "HELLO", Unit::k8, kHello, {{0, 0x20}}},
      {"across a block edge", "HELLO", Unit::k8, Concat({noise, kHello, noise}), {{7, 0x20}}, 9},
      {"in the smallest blocks",
       "HELLO",
       Unit::k8,
       Concat({noise, kHello, kHello}),
       {{7, 0x20}, {12, 0x20}},
       1},
      {"lower case", "hello", Unit::k8, Concat({noise, kHello}), {{7, 0x20}}},
      {"a wildcard in place of a letter",
       "H?LLO",
       Unit::k8,
       {0x27, 0x99, 0x2B, 0x2B, 0x2E},
       {{0, 0x20}}},
      {"blank wildcards at both ends",
       " ELL ",
       Unit::k8,
       {0x99, 0x24, 0x2B, 0x2B, 0x00},
       {{0, 0x20}}},
      {"only lone letters",
       "H?L?O",
       Unit::k8,
       Concat({noise, {0x27, 1, 0x2B, 2, 0x2E}}),
       {{7, 0x20}}},
      {"a word longer than the data", "HELLO", Unit::k8, {0x27, 0x24, 0x2B, 0x2B}, {}},
      // Its wildcards too must lie within the data.
      {"wildcards past the end",
       "AB??????????",
       Unit::k8,
       Concat({Bytes(15, 0), {0x10, 0x11}}),
       {}},
      {"a near miss: one difference off", "HELLO", Unit::k8, {0x27, 0x24, 0x2B, 0x2B, 0x2F}, {}},
      {"hits that overlap",
       "ABAB",
       Unit::k8,
       {0x10, 0x11, 0x10, 0x11, 0x10, 0x11},
       {{0, 0x10}, {2, 0x10}}},
      {"kana", "さくら", Unit::k8, Concat({noise, {0x14, 0x11, 0x30}}), {{7, 0x0A}}},
      {"katakana at the same values", "サクラ", Unit::k8, {0x14, 0x11, 0x30}, {{0, 0x0A}}},
      {"16-bit little endian, odd offset",
       "CAT",
       Unit::k16Little,
       {0x00, 0x02, 0x82, 0x00, 0x82, 0x13, 0x82},
       {{1, 0x8200}}},
      {"16-bit big endian",
       "CAT",
       Unit::k16Big,
       {0x82, 0x02, 0x82, 0x00, 0x82, 0x13},
       {{0, 0x8200}}},
      {"16-bit in the other byte order",
       "CAT",
       Unit::k16Big,
       {0x02, 0x82, 0x00, 0x82, 0x13, 0x82},
       {}},
      {"16-bit across a block edge",
       "CAT",
       Unit::k16Little,
       Concat({noise, {0x02, 0x82, 0x00, 0x82, 0x13, 0x82}}),
       {{7, 0x8200}},
       8},
      // The differences would match modulo the unit, but values do not wrap.
      {"a wrap past the top", "AB", Unit::k8, {0xFF, 0x00}, {}},
      {"a wrap past 0", "BA", Unit::k8, {0x00, 0xFF}, {}},
      {"a wrap past the 16-bit top", "AB", Unit::k16Big, {0xFF, 0xFF, 0x00, 0x00}, {}},
      // The rest of the alphabet must fit too.
      {"A below 0", "YZ", Unit::k8, {0x00, 0x01}, {}},
      {"Z above the top", "AB", Unit::k8, {0xF0, 0xF1}, {}},
      {"the whole alphabet just fits",
       "YZ",
       Unit::k8,
       {0xFE, 0xFF, 0x18, 0x19},
       {{0, 0xE6}, {2, 0}}},
      {"ん above the top", "あい", Unit::k8, {0xD3, 0xD4, 0xD2, 0xD3}, {{2, 0xD2}}},
  };
  for (const ScanCase& c : cases) {
    const Word word = Parse(c.word);
    EXPECT_EQ(Scan(word, c.unit, c.data, c.block_size), c.hits) << c.name;
    EXPECT_EQ(BruteForce(word, c.unit, c.data), c.hits) << c.name << " (the plain definition)";
  }
}

TEST(ScanRelative, StartsAtTheOffsetGiven) {
  const Bytes data = Concat({kHello, {0x00}, kHello});
  const Word word = Parse("HELLO");
  EXPECT_EQ(Scan(word, Unit::k8, data, search::kBlockSize, 1), (std::vector<Hit>{{6, 0x20}}));
  EXPECT_EQ(Scan(word, Unit::k8, data, search::kBlockSize, 6), (std::vector<Hit>{{6, 0x20}}));
  EXPECT_EQ(Scan(word, Unit::k8, data, search::kBlockSize, 7), (std::vector<Hit>{}));
}

TEST(ScanRelative, StopsWhenAskedAndReportsProgressBetweenBlocks) {
  const Bytes data = Concat({kHello, Bytes(100, 0), kHello});
  const Word word = Parse("HELLO");
  const search::Reader reader = testing::MemoryReader(data);
  const auto length = static_cast<int64_t>(data.size());

  int hits = 0;
  EXPECT_EQ(
      ScanRelative(word, Unit::k8, reader, 0, length, [&hits](const Hit&) { return ++hits < 1; }),
      ScanEnd::kStopped);
  EXPECT_EQ(hits, 1);

  std::vector<int64_t> scanned;
  hits = 0;
  EXPECT_EQ(ScanRelative(
                word, Unit::k8, reader, 0, length,
                [&hits](const Hit&) {
                  ++hits;
                  return true;
                },
                [&](int64_t done, int64_t total) {
                  EXPECT_EQ(total, length);
                  scanned.push_back(done);
                  return scanned.size() < 3;
                },
                32),
            ScanEnd::kCancelled);
  EXPECT_EQ(hits, 1) << "the last hit lies past the blocks read before Esc";
  // Each block starts 4 bytes (the word's size - 1) before the last one ended.
  EXPECT_EQ(scanned, (std::vector<int64_t>{28, 56, 84}));
}

TEST(ScanRelative, SkipsHolesButNotTheHitsAtTheirEdges) {
  // Zeros, with bytes of 1 at 49 and 100 and holes at [0, 40), [50, 100) and
  // [101, 1000): "AB" (with A at 0) stands at 48 and 99, "BA" at 49 and 100.
  Bytes data(1000, 0);
  data[49] = data[100] = 1;
  const std::vector<std::pair<int64_t, int64_t>> holes = {{0, 40}, {50, 100}, {101, 1000}};
  auto next = [&holes](int64_t offset, bool want_hole) -> int64_t {
    for (const auto& [begin, end] : holes) {
      if (offset < begin) {
        return want_hole ? begin : offset;
      }
      if (offset < end) {
        return want_hole ? offset : end;
      }
    }
    return want_hole ? 1000 : -1;
  };
  int64_t bytes_read = 0;
  const search::Reader memory = testing::MemoryReader(data);
  const search::Reader sparse(
      [&](int64_t offset, std::span<uint8_t> out) {
        const size_t n = memory.read(offset, out);
        bytes_read += static_cast<int64_t>(n);
        return n;
      },
      [&next](int64_t offset) { return next(offset, false); },
      [&next](int64_t offset) { return next(offset, true); });
  for (const char* text : {"AB", "BA"}) {
    SCOPED_TRACE(text);
    const Word word = Parse(text);
    std::vector<Hit> hits;
    bytes_read = 0;
    ScanRelative(
        word, Unit::k8, sparse, 0, 1000,
        [&hits](const Hit& hit) {
          hits.push_back(hit);
          return true;
        },
        {}, 8);
    EXPECT_EQ(hits, BruteForce(word, Unit::k8, data));
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_LT(bytes_read, 100) << "the holes are not read";
  }
}

// Random words over random data, with words planted at random places in
// random alphabets, found by the block scan exactly as by the plain
// definition, at every block size and start.
TEST(ScanRelative, AgreesWithThePlainDefinitionOnRandomData) {
  std::mt19937 random(17);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 400; ++round) {
    const Unit unit = std::array{Unit::k8, Unit::k16Little, Unit::k16Big}[pick(0, 2)];
    // Any alphabet, or an order given with gaps; every reading of the word.
    const Alphabet alphabets[] = {Alphabet::kUpper,         Alphabet::kHiragana,
                                  Alphabet::kCyrillicLower, Alphabet::kGreekUpper,
                                  Alphabet::kKatakanaJis,   Alphabet::kFullWidthLower,
                                  Alphabet::kGiven};
    const Alphabet alphabet = alphabets[pick(0, 6)];
    const std::string given = "ab?cd??efg";
    std::string text;
    for (int k = pick(2, 7); k > 0; --k) {
      if (pick(0, 3) == 0) {
        text += '?';
      } else if (alphabet == Alphabet::kGiven) {
        text += std::string(1, "abcdefg"[pick(0, 6)]);
      } else {
        text += LetterText(alphabet, pick(0, 5));  // few ranks: near misses are many
      }
    }
    const ParsedWord parsed =
        alphabet == Alphabet::kGiven ? ParseWord(text, given) : ParseWord(text);
    if (!parsed.word) {
      continue;  // fewer than two different letters
    }
    std::vector<Word> readings = {*parsed.word};
    readings.insert(readings.end(), parsed.also.begin(), parsed.also.end());
    const Word& word =
        readings[static_cast<size_t>(pick(0, static_cast<int>(readings.size()) - 1))];
    const int letters = AlphabetSize(word);
    // Values near a few bases, so that differences match often and wrap.
    Bytes data(static_cast<size_t>(pick(0, 300)));
    const int byte_base = pick(0, 255);
    for (uint8_t& b : data) {
      b = static_cast<uint8_t>(byte_base + pick(0, 6));
    }
    const int width = static_cast<int>(UnitBytes(unit));
    const int size = static_cast<int>(word.ranks.size()) * width;
    for (int planted = pick(0, 3); planted > 0 && static_cast<int>(data.size()) >= size;
         --planted) {
      const int at = pick(0, static_cast<int>(data.size()) - size);
      const int first = pick(0, static_cast<int>(UnitTop(unit)) - letters + 10);
      for (size_t k = 0; k < word.ranks.size(); ++k) {
        if (word.ranks[k] == kWildcard) {
          continue;
        }
        const int value = first + word.ranks[k];
        uint8_t* p = data.data() + at + static_cast<int>(k) * width;
        if (unit == Unit::k8) {
          p[0] = static_cast<uint8_t>(value);
        } else {
          const auto hi = static_cast<uint8_t>(value >> 8), lo = static_cast<uint8_t>(value);
          p[0] = unit == Unit::k16Big ? hi : lo;
          p[1] = unit == Unit::k16Big ? lo : hi;
        }
      }
    }
    const int64_t start = pick(0, 3) == 0 ? pick(0, 20) : 0;
    // Blocks of a few bytes, and blocks the scan's widest rounds fit in.
    const size_t block = static_cast<size_t>(pick(0, 2) == 0 ? pick(64, 400) : pick(1, 40));
    EXPECT_EQ(Scan(word, unit, data, block, start), BruteForce(word, unit, data, start))
        << "word " << text << ", unit " << static_cast<int>(unit) << ", block " << block
        << ", start " << start << ", " << data.size() << " bytes";
  }
}

// A long scan goes a piece a thread: hits across the pieces' edges, a piece
// with more hits than it keeps, and hits in file order, as the plain
// definition gives them; stopping at any hit stops there.
TEST(ScanRelative, LongScansInPiecesFindWhatTheDefinitionFinds) {
  std::mt19937 random(64);
  Bytes data(size_t{72} << 20);
  for (size_t k = 0; k < data.size(); k += 4096) {
    data[k] = static_cast<uint8_t>(random());  // a little noise, no hits
  }
  const Word word = Parse("ABAB");
  // The word across every piece's edge, 8 MiB apart, at every cut.
  for (int64_t edge = int64_t{8} << 20, cut = 1; edge < std::ssize(data); edge += 8 << 20) {
    for (int k = 0; k < 4; ++k) {
      data[static_cast<size_t>(edge - cut + k)] = static_cast<uint8_t>(0x41 + k % 2);
    }
    cut = cut % 3 + 1;
  }
  // 100,000 hits in one piece: 61 62 61 62 ... holds ABAB at every other byte.
  for (size_t k = 0; k < 200'004; ++k) {
    data[(size_t{20} << 20) + k] = static_cast<uint8_t>(0x61 + k % 2);
  }
  const std::vector<Hit> expected = BruteForce(word, Unit::k8, data);
  ASSERT_GT(expected.size(), 100'000u);
  EXPECT_EQ(Scan(word, Unit::k8, data), expected);
  for (const size_t stop : {size_t{0}, size_t{5}, expected.size() - 1}) {
    std::vector<Hit> hits;
    const ScanEnd end = ScanRelative(word, Unit::k8, testing::MemoryReader(data), 0,
                                     std::ssize(data), [&](const Hit& hit) {
                                       hits.push_back(hit);
                                       return hits.size() <= stop;
                                     });
    EXPECT_EQ(end, ScanEnd::kStopped);
    EXPECT_EQ(hits, std::vector<Hit>(expected.begin(),
                                     expected.begin() + static_cast<ptrdiff_t>(stop + 1)));
  }
}

TEST(HitText, GivesTheOffsetAndTheFirstLettersBytesInFileOrder) {
  EXPECT_EQ(HitText({0x1A2B, 0x41}, Alphabet::kUpper, Unit::k8), "0x1A2B A=41");
  EXPECT_EQ(HitText({0, 0x61}, Alphabet::kLower, Unit::k8), "0x0 a=61");
  EXPECT_EQ(HitText({0xFF, 0x0A}, Alphabet::kHiragana, Unit::k8), "0xFF あ=0A");
  EXPECT_EQ(HitText({0x10, 0x8141}, Alphabet::kKatakana, Unit::k16Big), "0x10 ア=8141");
  EXPECT_EQ(HitText({0x10, 0x8141}, Alphabet::kUpper, Unit::k16Little), "0x10 A=4181");
  EXPECT_EQ(HitText({int64_t{5} << 32, 0}, Alphabet::kUpper, Unit::k8), "0x500000000 A=00");
}

}  // namespace
}  // namespace tavro::relsearch
