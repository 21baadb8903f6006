#include "search/text_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/hex.h"
#include "base/unicode.h"
#include "support/memory_reader.h"
#include "support/printers.h"
#include "support/source_file.h"
#include "table/line_table.h"
#include "table/table_file.h"
#include "view/decode.h"

namespace tavro::search {
namespace {

using table::EntryKind;
using table::LineEntry;
using table::LineTable;
using table::TranslationTable;

// The plain definition: decode all the bytes from where decoding starts,
// look for the text in the decoded text, and take the first occurrence whose
// first byte lies in a token at report_from or later.
SearchResult Oracle(const TranslationTable& table,
                    const std::vector<uint8_t>& data,
                    std::string_view text,
                    int64_t decode_from,
                    int64_t report_from) {
  const auto size = static_cast<int64_t>(data.size());
  if (report_from >= size) {
    return SearchResult::NotFound();
  }
  if (text.empty()) {
    return SearchResult::Found(report_from);
  }
  const int64_t from = table.is_line_format() ? decode_from : decode_from & ~int64_t{1};
  view::Tokens tokens;
  view::Decode(table, std::span(data).subspan(static_cast<size_t>(from)), from, size - from,
               view::DataEnd::kHere, tokens);
  const std::string_view shown = tokens.text();
  for (size_t pos = shown.find(text); pos != std::string_view::npos;
       pos = shown.find(text, pos + 1)) {
    for (const view::Token& token : tokens.list()) {
      if (pos >= token.text_begin && pos < token.text_begin + token.text_size) {
        if (token.offset >= report_from) {
          return SearchResult::Found(token.offset);
        }
        break;
      }
    }
  }
  return SearchResult::NotFound();
}

std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TranslationTable ShippedKana() {
  return table::LoadTableFile(testing::SourcePath("tables/kana.tbl"));
}

LineEntry Entry(uint64_t key, uint8_t key_length, std::string text) {
  return {.key = key, .key_length = key_length, .text = std::move(text)};
}

// Keys of one, two and three bytes that begin alike, and kana.
TranslationTable OverlappingKeys() {
  LineTable lines;
  lines.Add(Entry(0x81, 1, "a"));
  lines.Add(Entry(0x8140, 2, "X"));
  lines.Add(Entry(0x814041, 3, "Y"));
  lines.Add(Entry(0x40, 1, "b"));
  lines.Add(Entry(0x41, 1, "c"));
  lines.Add(Entry(0x82A0, 2, "あ"));
  lines.Add(Entry(0x82A2, 2, "い"));
  return TranslationTable(std::move(lines));
}

TEST(FindShownText, FindsWhatThePaneShows) {
  const TranslationTable kana = ShippedKana();
  TranslationTable mukashi;
  mukashi.SetEntry(0x80, "mukashi");
  mukashi.SetEntry(0x81, "ashi");
  TranslationTable glide;  // no small tsu: a text of single characters is a byte pattern
  glide.SetEntry(0x80, "i");
  glide.SetEntry(0x81, "<small ya>");
  glide.SetEntry(0x82, "a");
  const TranslationTable lines = OverlappingKeys();
  struct Case {
    const TranslationTable& table;
    const char* bytes;
    const char* text;
    int64_t decode_from;
    int64_t report_from;
    int64_t found;  // -1: not found
  };
  const Case cases[] = {
      {kana, "20 20 DB CD 81 CD", "zenin", 0, 0, 2},  // n before a vowel
      {kana, "20 20 DB CD 81 CD", "nin", 0, 0, 3},
      {kana, "C3 CD 80 81", "renai", 0, 0, 0},
      {kana, "89 FC", "ki", 0, 0, -1},  // the pane shows kyo
      {kana, "89 FC", "kyo", 0, 0, 0},
      {kana, "89 FC", "yo", 0, 0, 0},  // inside a pair: its first byte
      {kana, "FD 9B", "tte", 0, 0, 0},
      {kana, "FD 9B", "te", 0, 0, 0},
      {kana, "20 FD 9B", "tte", 0, 0, -1},  // a small tsu at an odd offset joins nothing
      {kana, "20 FD 9B", "<small tsu>te", 0, 0, 1},
      {kana, "FD 9B 9B", "te", 0, 1, 2},  // Find next skips the pair it began in
      {kana, "FD 9B 9B", "te", 1, 1, 2},
      {kana, "89 FC 89 FC", "okyo", 0, 0, 0},  // across two pairs
      {kana, "89 FC 89", "ki", 0, 0, 2},       // the last byte alone
      {kana, "80 9B FD 9B", "tte", 0, 0, 2},   // a te at an odd offset before the pair
      {glide, "80 81 82", "i", 0, 0, -1},      // joined to "ya"
      {glide, "80 81 82", "a", 0, 0, 0},
      {glide, "82 80 81", "i", 0, 0, 1},
      {mukashi, "81 80", "ashi", 0, 0, 0},
      {mukashi, "81 80", "ashi", 0, 1, 1},  // begins inside an entry
      {mukashi, "81 80", "shimu", 0, 0, 0},
      {lines, "81 40 41 81 40 81", "Xa", 0, 0, 3},
      {lines, "81 40 41 81 40 81", "bc", 0, 0, -1},  // inside the three-byte key
      {lines, "81 40 41 81 40 81", "bc", 1, 1, 1},   // decoding from the second byte
      {lines, "81 40 41 81 40 81", "YX", 0, 0, 0},
      {lines, "40 82 A0 82 A2", "あい", 0, 0, 1},
      {lines, "40 82 A0 82 A2", "い", 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bytes) + " / " + c.text + " from " + std::to_string(c.decode_from) +
                 ", " + std::to_string(c.report_from));
    const std::vector<uint8_t> data = Hex(c.bytes);
    const TextRange range{c.decode_from, c.report_from, static_cast<int64_t>(data.size())};
    const SearchResult want = c.found < 0 ? SearchResult::NotFound() : SearchResult::Found(c.found);
    EXPECT_EQ(Oracle(c.table, data, c.text, c.decode_from, c.report_from), want);
    for (size_t block : {2, 3, 8, 4096}) {
      EXPECT_EQ(FindShownText(c.table, c.text, testing::MemoryReader(data), range, {}, block), want)
          << "blocks of " << block;
    }
  }
}

TEST(FindShownText, EmptyTextAndRangePastTheEnd) {
  const TranslationTable kana = ShippedKana();
  const std::vector<uint8_t> data = Hex("88 89 8A");
  EXPECT_EQ(FindShownText(kana, "", testing::MemoryReader(data), {1, 1, 3}),
            SearchResult::Found(1));
  EXPECT_EQ(FindShownText(kana, "", testing::MemoryReader(data), {3, 3, 3}),
            SearchResult::NotFound());
  EXPECT_EQ(FindShownText(kana, "ka", testing::MemoryReader(data), {0, 3, 3}),
            SearchResult::NotFound());
}

TEST(FindShownText, TextLongerThanThePairAutomatonTakes) {
  const TranslationTable kana = ShippedKana();
  std::vector<uint8_t> data(600, 0x88);  // kakaka...
  data[599] = 0x89;                      // ...ki
  std::string text;                      // kaka...kaki, 142 bytes
  for (int i = 0; i < 70; ++i) {
    text += "ka";
  }
  text += "ki";
  EXPECT_EQ(FindShownText(kana, text, testing::MemoryReader(data), {0, 0, 600}, {}, 64),
            SearchResult::Found(599 - 70));
  data[599] = 0x88;
  EXPECT_EQ(FindShownText(kana, text, testing::MemoryReader(data), {0, 0, 600}, {}, 64),
            SearchResult::NotFound());
}

TEST(FindShownText, ProgressBetweenBlocksAndStop) {
  const TranslationTable kana = ShippedKana();
  std::vector<uint8_t> data(4096, 0x88);
  data[4094] = 0xFD;
  data[4095] = 0x9B;
  int calls = 0;
  const base::Progress stop_at_second = [&calls](int64_t, int64_t) { return ++calls < 2; };
  EXPECT_EQ(
      FindShownText(kana, "tte", testing::MemoryReader(data), {0, 0, 4096}, stop_at_second, 1024),
      SearchResult::Cancelled());
  EXPECT_EQ(calls, 2);
  calls = 0;
  const base::Progress count = [&calls](int64_t scanned, int64_t total) {
    EXPECT_EQ(total, 4096);
    EXPECT_EQ(scanned, 1024 * ++calls);
    return true;
  };
  EXPECT_EQ(FindShownText(kana, "tte", testing::MemoryReader(data), {0, 0, 4096}, count, 1024),
            SearchResult::Found(4094));
  EXPECT_EQ(calls, 3);
}

// A sparse file: a hole of zeros, which no byte of "tte" needs, is jumped
// over while no match is under way.
TEST(FindShownText, HolesAreSkippedWhenZerosCannotBeginAMatch) {
  const TranslationTable kana = ShippedKana();
  const int64_t size = 1 << 20;
  const int64_t hole_begin = 4096;
  const int64_t hole_end = size - 4096;
  std::vector<uint8_t> data(static_cast<size_t>(size), 0x88);
  std::fill(data.begin() + hole_begin, data.begin() + hole_end, 0);
  data[size - 2] = 0xFD;
  data[size - 1] = 0x9B;
  std::atomic<int64_t> read = 0;  // a long search reads on several threads
  const Reader sparse(
      [&](int64_t offset, std::span<uint8_t> out) {
        read += static_cast<int64_t>(out.size());
        return testing::MemoryReader(data)(offset, out);
      },
      // As lseek's SEEK_DATA and SEEK_HOLE: an offset in a hole is its own.
      [&](int64_t offset) { return offset < hole_begin || offset >= hole_end ? offset : hole_end; },
      [&](int64_t offset) {
        return offset < hole_begin ? hole_begin : offset < hole_end ? offset : size;
      });
  for (const char* text : {"tte", "katte"}) {
    read = 0;
    EXPECT_EQ(FindShownText(kana, text, sparse, {0, 0, size}, {}, 1024),
              SearchResult::Found(text[0] == 't' ? size - 2 : size - 3))
        << text;
    EXPECT_LT(read.load(), 16 * 1024) << text;
  }
  // A text that zeros show ("." for an empty entry) is looked for in the hole.
  EXPECT_EQ(FindShownText(kana, "..", sparse, {0, 0, size}, {}, 1024),
            SearchResult::Found(hole_begin));
}

// Random tables of both formats, random data and texts, compared with the
// plain definition.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(engine_); }
  bool OneIn(size_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

constexpr const char* kTexts[] = {
    "a", "n",  "i",    "na",          "ni",         "ki",         "ka", "kya",
    "",  "ab", "\x82", "<small tsu>", "<small yo>", "<small ya>", "a",  "te",
};
// In the line format the texts are UTF-8, kana among them.
constexpr const char* kLineTexts[] = {
    "a", "n", "i", "na", "ki", "", "あ", "い", "<small tsu>", "<small yo>", "te", "aあ",
};

TranslationTable RandomFieldTable(Random& random) {
  TranslationTable table;
  for (int b = 0; b < 12; ++b) {
    table.SetEntry(static_cast<uint8_t>(b), random.Pick(kTexts));
  }
  if (random.OneIn(2)) {
    // No small kana: the text may then be a plain byte pattern.
    for (int b = 0; b < 12; ++b) {
      if (table.Entry(static_cast<uint8_t>(b)).starts_with("<")) {
        table.SetEntry(static_cast<uint8_t>(b), "a");
      }
    }
  }
  return table;
}

TranslationTable RandomLineTable(Random& random) {
  LineTable lines;
  const size_t count = 3 + random.Below(10);
  for (size_t k = 0; k < count; ++k) {
    // Now and then a four-byte key, which the lookup by the first bytes leaves to the full match.
    const auto length = static_cast<uint8_t>(random.OneIn(12) ? 4 : 1 + random.Below(3));
    uint64_t key = 0;
    for (uint8_t i = 0; i < length; ++i) {
      key = key * 256 + random.Below(6);
    }
    LineEntry entry = Entry(key, length, random.Pick(kLineTexts));
    if (random.OneIn(8)) {
      entry.kind = EntryKind::kEnd;
    } else if (random.OneIn(10)) {
      entry.kind = EntryKind::kLinked;
      entry.linked_count = static_cast<uint32_t>(1 + random.Below(2));
      entry.text = "L";
    }
    lines.Add(std::move(entry));
  }
  return TranslationTable(std::move(lines));
}

// Two tables of such entries, with switches between them of every kind.
TranslationTable RandomSwitchTable(Random& random) {
  std::string text;
  for (int t = 0; t < 2; ++t) {
    if (t == 1) {
      text += "@second\n";
    }
    for (size_t k = 0, count = 3 + random.Below(8); k < count; ++k) {
      char key[8];
      std::snprintf(key, sizeof key, "%02X%s", static_cast<unsigned>(random.Below(6)),
                    random.OneIn(3) ? "01" : "");
      if (random.OneIn(4)) {
        text += std::string("!") + key + "=second," +
                std::to_string(static_cast<int>(random.Below(4)) - 1) + "\n";
      } else if (random.OneIn(8)) {
        text += std::string("/") + key + "\n";
      } else if (std::string_view(random.Pick(kLineTexts)).empty()) {
        text += std::string(key) + "=x\n";
      } else {
        text += std::string(key) + "=" + random.Pick(kLineTexts) + "\n";
      }
    }
  }
  return TranslationTable(table::ParseLineTable(text, "switch.tbl"));
}

// A piece of what the pane shows, cut at character boundaries, so that most
// searches have something to find; sometimes the very end.
std::string ShownPiece(Random& random,
                       const TranslationTable& table,
                       const std::vector<uint8_t>& data) {
  view::Tokens tokens;
  view::Decode(table, data, 0, static_cast<int64_t>(data.size()), view::DataEnd::kHere, tokens);
  std::vector<size_t> starts;
  const std::string_view shown = tokens.text();
  for (size_t pos = 0; pos < shown.size();) {
    starts.push_back(pos);
    base::NextChar(shown, pos);
  }
  starts.push_back(shown.size());
  if (starts.size() < 2) {
    return "a";
  }
  // Now and then a long one, past what the pair automaton takes.
  const size_t most = random.OneIn(20) ? 150 : 6;
  const size_t chars = 1 + random.Below(std::min<size_t>(most, starts.size() - 1));
  const size_t first =
      random.OneIn(5) ? starts.size() - 1 - chars : random.Below(starts.size() - chars);
  return std::string(shown.substr(starts[first], starts[first + chars] - starts[first]));
}

TEST(FindShownText, AgreesWithDecodingThenSearching) {
  Random random(20261223);
  for (int round = 0; round < 3000; ++round) {
    const bool line_format = random.OneIn(2);
    const bool switches = line_format && random.OneIn(2);
    const TranslationTable table = switches      ? RandomSwitchTable(random)
                                   : line_format ? RandomLineTable(random)
                                                 : RandomFieldTable(random);
    // Line-format data: mostly key bytes; sometimes bytes past them, which
    // every token ends at, and sometimes several blocks' worth.
    const size_t values = line_format ? (random.OneIn(2) ? 6 : 9) : 12;
    std::vector<uint8_t> data(1 + random.Below(random.OneIn(10) ? 1000 : 200));
    for (uint8_t& b : data) {
      b = static_cast<uint8_t>(random.OneIn(20) ? 200 : random.Below(values));
    }
    const std::string text =
        random.OneIn(6) ? random.Pick(kLineTexts) : ShownPiece(random, table, data);
    const auto size = static_cast<int64_t>(data.size());
    // Through switches, from the start, where the first table reads.
    const auto decode_from =
        static_cast<int64_t>(switches || random.OneIn(2) ? 0 : random.Below(data.size()));
    const int64_t report_from = decode_from + static_cast<int64_t>(random.Below(2));
    const size_t block = 2 + random.Below(60);
    SCOPED_TRACE("round " + std::to_string(round) + ", text '" + text + "', " +
                 std::to_string(size) + " bytes from " + std::to_string(decode_from) + "/" +
                 std::to_string(report_from) + ", blocks of " + std::to_string(block));
    ASSERT_EQ(FindShownText(table, text, testing::MemoryReader(data),
                            {decode_from, report_from, size}, {}, block),
              Oracle(table, data, text, decode_from, report_from));
  }
}

// Tables as projects write them (letters with gaps, DTE rows, [LABEL]
// codes, linked entries of one byte and more, a line break, an end, a few
// two-byte keys, bytes left unmapped) over long data, in blocks of every
// size up to the usual: what the scan tells from the tokens' texts in the
// block must be what the decode tells.
TEST(FindShownText, ProjectTablesAgreeWithDecodingThenSearching) {
  Random random(5150);
  constexpr const char* kLetters[] = {"a", "b", "e", "h", "t", " ", "あ", "ん"};
  constexpr const char* kDte[] = {"th", "he", "e ", " t", "the ", "ab", "あん", "[W]"};
  for (int round = 0; round < 300; ++round) {
    std::string text_of_table;
    for (int b = 0; b < 24; ++b) {
      if (random.OneIn(4)) {
        continue;  // a gap
      }
      text_of_table += base::Hex2(static_cast<uint8_t>(0x40 + b)) + "=" +
                       (random.OneIn(3) ? random.Pick(kDte) : random.Pick(kLetters)) + "\n";
    }
    text_of_table += "F0=[WAIT]\n";
    text_of_table += "$F1=[COLOR]," + std::to_string(1 + random.Below(2)) + "\n";
    if (random.OneIn(2)) {
      text_of_table += "$F2=[NAME],1\n";
    }
    text_of_table += random.OneIn(2) ? "*FE\n" : "*FE=[LINE]\n";
    text_of_table += "/FF=[END]\n";
    if (random.OneIn(2)) {
      text_of_table += "E040=he\nE041=[BIG]\n";
    }
    const TranslationTable table(table::ParseLineTable(text_of_table, "project.tbl"));
    constexpr uint8_t kOthers[] = {0xF0, 0xF1, 0xF2, 0xFE, 0xFF, 0xE0, 0x00, 0x99};
    std::vector<uint8_t> data(100 + random.Below(random.OneIn(4) ? 20000 : 2000));
    for (uint8_t& b : data) {
      b = random.OneIn(6) ? random.Pick(kOthers) : static_cast<uint8_t>(0x40 + random.Below(24));
    }
    const std::string text = random.OneIn(5) ? std::string(random.Pick(kDte)) + "[COLOR]<$4"
                                             : ShownPiece(random, table, data);
    const auto size = static_cast<int64_t>(data.size());
    const auto from = static_cast<int64_t>(random.OneIn(2) ? 0 : random.Below(data.size()));
    constexpr size_t kBlocks[] = {12, 40, 333, 4096, kBlockSize};
    const size_t block = random.Pick(kBlocks);
    std::string trace = "round " + std::to_string(round) + ", text '" + text + "', " +
                        std::to_string(size) + " bytes from " + std::to_string(from) +
                        ", blocks of " + std::to_string(block) + "\n";
    trace += text_of_table;
    SCOPED_TRACE(trace);
    ASSERT_EQ(
        FindShownText(table, text, testing::MemoryReader(data), {from, from, size}, {}, block),
        Oracle(table, data, text, from, from));
  }
}

// A text with more spellings than are followed (hundreds of keys show each
// letter, DTE rows join them): the scan still finds what the decode finds.
TEST(FindShownText, TextOfCountlessSpellings) {
  Random random(77);
  LineTable lines;
  for (uint64_t key = 0; key < 600; ++key) {
    lines.Add(Entry(0x8000 + key, 2, random.Pick({"a", "b", "ab", "ba", "aa"})));
  }
  lines.Add(Entry(0x20, 1, " "));
  const TranslationTable table(std::move(lines));
  std::vector<uint8_t> data;
  while (data.size() < 6000) {
    const uint64_t key = 0x8000 + random.Below(600);
    data.push_back(random.OneIn(9) ? 0x20 : static_cast<uint8_t>(key >> 8));
    data.push_back(static_cast<uint8_t>(key));
  }
  const auto size = static_cast<int64_t>(data.size());
  for (const char* text : {"abababab", "aaaaaaaaaaaa", "ba ab", "bbbbbb"}) {
    for (int64_t from = 0; from < size; from += 997) {
      SCOPED_TRACE(std::string(text) + " from " + std::to_string(from));
      EXPECT_EQ(
          FindShownText(table, text, testing::MemoryReader(data), {from, from, size}, {}, 4096),
          Oracle(table, data, text, from, from));
    }
  }
}

// More beginnings of three-byte keys than the lookup gives blocks to: the
// rest go the full way, and both kinds must agree with the plain definition.
TEST(FindShownText, ManyThreeByteKeyBeginnings) {
  Random random(4242);
  LineTable lines;
  std::vector<uint64_t> keys;
  for (uint64_t prefix = 0; prefix < 1200; ++prefix) {
    keys.push_back(prefix * 256 + 0x41);
    lines.Add(Entry(keys.back(), 3, random.Pick({"a", "b", "ab", "c"})));
  }
  lines.Add(Entry(0x41, 1, "b"));
  const TranslationTable table(std::move(lines));
  std::vector<uint8_t> data;
  while (data.size() < 3000) {
    if (random.OneIn(3)) {
      data.push_back(static_cast<uint8_t>(random.Below(256)));
      continue;
    }
    // Mostly keys about where the blocks run out.
    const uint64_t key =
        keys[random.OneIn(4) ? random.Below(keys.size()) : 950 + random.Below(250)];
    for (int k = 2; k >= 0; --k) {
      data.push_back(static_cast<uint8_t>(key >> (8 * k)));
    }
  }
  const auto size = static_cast<int64_t>(data.size());
  for (const char* text : {"ab", "ba", "bb", "abc", "cc", "ca"}) {
    for (int64_t from = 0; from < size; from += 193) {
      SCOPED_TRACE(std::string(text) + " from " + std::to_string(from));
      EXPECT_EQ(
          FindShownText(table, text, testing::MemoryReader(data), {from, from, size}, {}, 256),
          Oracle(table, data, text, from, from));
    }
  }
}

// A long search goes a piece a thread; what it finds is the plain
// definition's, matches across the pieces' edges and at their first bytes
// included: blocks of a few bytes make pieces of a few hundred.
TEST(FindShownText, PiecesSideBySideFindWhatTheDecodeFinds) {
  std::mt19937 random(29);
  LineTable three;
  for (int k = 0; k < 64; ++k) {
    three.Add(Entry(0x808000 + static_cast<uint64_t>(k), 3,
                    std::string(1, static_cast<char>('a' + k % 26))));
  }
  three.Add(Entry(0x20, 1, " "));
  const TranslationTable tables[] = {ShippedKana(), OverlappingKeys(),
                                     table::LoadTableFile(testing::SourcePath("tables/sjis.tbl")),
                                     TranslationTable(std::move(three))};
  const std::vector<std::vector<uint8_t>> alphabets = {{0x20, 0x80, 0x89, 0x9B, 0xFC, 0xFD, 0xCD},
                                                       {0x40, 0x41, 0x81, 0x82, 0xA0, 0xA2},
                                                       {0x82, 0xA0, 0xA2, 0xA4, 0x20},
                                                       {0x80, 0x80, 0x81, 0x82, 0x20}};
  for (size_t t = 0; t < std::size(tables); ++t) {
    const TranslationTable& table = tables[t];
    for (int round = 0; round < 10; ++round) {
      std::vector<uint8_t> data(6000 + random() % 6000);
      for (auto& b : data) {
        b = alphabets[t][random() % alphabets[t].size()];
      }
      view::Tokens tokens;
      view::Decode(table, data, 0, std::ssize(data), view::DataEnd::kHere, tokens);
      const size_t at = random() % (tokens.size() - 4);
      std::string text;
      for (size_t k = at; k < at + 1 + random() % 3; ++k) {
        text += tokens.Text(tokens[k]);
      }
      if (round % 4 == 3) {
        text += "q";  // most likely nowhere
      }
      const auto report_from = static_cast<int64_t>(random() % data.size());
      const TextRange range{0, report_from, static_cast<int64_t>(data.size())};
      const size_t block = 2 + random() % 6;
      EXPECT_EQ(FindShownText(table, text, testing::MemoryReader(data), range, {}, block),
                Oracle(table, data, text, 0, report_from))
          << "table " << t << ", text " << text << ", from " << report_from << ", blocks of "
          << block;
      // Every match, as the first match from the byte after each one.
      std::vector<int64_t> all;
      FindAllShownText(
          table, text, testing::MemoryReader(data), range,
          [&](int64_t offset) {
            all.push_back(offset);
            return true;
          },
          {}, block);
      // The plain definition for them all: every place of the text in the
      // decoded text, at its token's first byte.
      std::vector<int64_t> owner;
      for (const view::Token& token : tokens.list()) {
        owner.insert(owner.end(), token.text_size, token.offset);
      }
      std::set<int64_t> places;
      const std::string_view shown = tokens.text();
      for (size_t pos = shown.find(text); pos != std::string_view::npos;
           pos = shown.find(text, pos + 1)) {
        if (owner[pos] >= report_from) {
          places.insert(owner[pos]);
        }
      }
      const std::vector<int64_t> expected(places.begin(), places.end());
      EXPECT_EQ(all, expected) << "table " << t << ", text " << text;
    }
  }
}

}  // namespace
}  // namespace tavro::search
