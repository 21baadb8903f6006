#include "pointers/finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "pointers/finding.h"
#include "script/pointer_maps.h"
#include "support/memory_reader.h"
#include "table/line_reader.h"

namespace tavro::pointers {
namespace {

using script::PointerMap;
using Kind = PointerMap::Kind;

table::TranslationTable Ascii(const std::string& extra = "") {
  std::string text;
  for (int b = 0x20; b < 0x7F; ++b) {
    char line[16];
    std::snprintf(line, sizeof line, "%02X=%c\n", b, static_cast<char>(b));
    text += line;
  }
  return table::TranslationTable(table::ParseLineTable(text + "/00\n" + extra, "t.tbl"));
}

// Random bytes with strings ("word word...", 00) from `from` on; their starts.
std::vector<int64_t> PutStrings(std::vector<uint8_t>& data,
                                std::mt19937& random,
                                int64_t from,
                                int count) {
  static const std::vector<std::string> words = {"the", "king", "castle", "of", "gold", "north"};
  std::vector<int64_t> starts;
  int64_t at = from;
  for (int k = 0; k < count; ++k) {
    std::string s;
    for (int w = 0; w < 2 + static_cast<int>(random() % 4); ++w) {
      s += (w > 0 ? " " : "") + words[random() % words.size()];
    }
    starts.push_back(at);
    std::copy(s.begin(), s.end(), data.begin() + at);
    data[static_cast<size_t>(at) + s.size()] = 0;
    at += static_cast<int64_t>(s.size()) + 1;
  }
  return starts;
}

void Put(std::vector<uint8_t>& data, int64_t at, int64_t value, int size, bool big) {
  for (int k = 0; k < size; ++k) {
    data[static_cast<size_t>(at + (big ? size - 1 - k : k))] =
        static_cast<uint8_t>(value >> (8 * k));
  }
}

// The starts of a table of one-byte keys are read byte by byte; with a key
// of two bytes the data never holds, token by token: the two agree.
TEST(FinderTest, StringStartsByBytesAreTheDecodesStarts) {
  std::mt19937 random(26);
  const table::TranslationTable bytes = Ascii();
  const table::TranslationTable tokens = Ascii("FEFE=x\n");
  for (int round = 0; round < 40; ++round) {
    // Tiny files too: fewer bytes than the threads that share them.
    std::vector<uint8_t> data(round < 20 ? static_cast<size_t>(round) : 20000);
    for (auto& b : data) {
      // Mostly letters, some ends and some bytes without an entry.
      const uint32_t r = random() % 16;
      b = r < 12 ? static_cast<uint8_t>('a' + random() % 26) : r < 14 ? 0 : 0x90;
    }
    const StringStarts a(bytes, data, {});
    const StringStarts b(tokens, data, {});
    ASSERT_EQ(a.list(), b.list()) << round;
    for (int64_t at = 0; at < std::ssize(data); ++at) {
      ASSERT_EQ(a.Within(at), b.Within(at)) << round << " at " << at;
      ASSERT_EQ(a.Has(at), b.Has(at));
      ASSERT_EQ(a.Weak(at), b.Weak(at));
      ASSERT_EQ(a.Held(at), b.Held(at));
    }
  }
}

// A LoROM table among decoys: a run too short, pointers that all name one
// string, text read as pointers. The real table comes first with its count;
// a 4-byte table of addresses 0x08000000 past the file's start is found with
// its base.
TEST(FinderTest, ListsTheRealTableFirst) {
  std::mt19937 random(27);
  std::vector<uint8_t> data(0x40000);
  for (auto& b : data) {
    b = static_cast<uint8_t>(random());
  }
  const std::vector<int64_t> starts = PutStrings(data, random, 0x10400, 60);
  const int64_t table = 0x10000;  // bank 2, as the strings
  for (int k = 0; k < 30; ++k) {
    Put(data, table + 2 * k, 0x8000 + starts[static_cast<size_t>(k)] % 0x8000, 2, false);
  }
  for (int k = 0; k < 2; ++k) {  // too short
    Put(data, 0x3000 + 2 * k, 0x8000 + starts[static_cast<size_t>(40 + k)] % 0x8000, 2, false);
  }
  for (int k = 0; k < 8; ++k) {  // one string only
    Put(data, 0x3100 + 2 * k, 0x8000 + starts[45] % 0x8000, 2, false);
  }
  const int64_t gba = 0x20000;
  for (int k = 0; k < 12; ++k) {
    Put(data, gba + 4 * k, 0x08000000 + starts[static_cast<size_t>(30 + k)], 4, true);
  }
  const std::vector<Candidate> found = FindPointerTables(Ascii(), data, {});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].table.offset, table);
  EXPECT_EQ(found[0].table.count, 30);
  EXPECT_EQ(found[0].table.size, 2);
  EXPECT_FALSE(found[0].table.big_endian);
  EXPECT_EQ(found[0].strings, 30);
  const auto at = [&](int64_t offset) {
    return std::find_if(found.begin(), found.end(),
                        [&](const Candidate& c) { return c.table.offset == offset; });
  };
  ASSERT_NE(at(gba), found.end());
  EXPECT_EQ(at(gba)->table.count, 12);
  EXPECT_EQ(at(gba)->table.map.base, -0x08000000);
  EXPECT_EQ(at(0x3000), found.end());
  EXPECT_EQ(at(0x3100), found.end());

  // One way only: that way's reading.
  const std::vector<Candidate> lorom = FindPointerTables(
      Ascii(), data, {.size = 2, .big_endian = false, .map = PointerMap{.kind = Kind::kLoRom}});
  ASSERT_FALSE(lorom.empty());
  EXPECT_EQ(lorom[0].table.offset, table);
  EXPECT_EQ(lorom[0].table.map.kind, Kind::kLoRom);

  EXPECT_EQ(StringAt(Ascii(), data, starts[0], {}, 200).find('\0'), std::string::npos);
  EXPECT_THROW(FindPointerTables(Ascii(), std::vector<uint8_t>(100, 'a'), {}), FinderError);
}

// The places found are those a plain reading of every offset, every way,
// finds: also across the blocks the file is read in, and values with a
// mirror's bank bits.
TEST(FinderTest, PointersToAgreesWithReadingEveryOffset) {
  constexpr int64_t kSize = (int64_t{1} << 22) + 0x20000;
  constexpr int64_t kTarget = 0x12345;
  std::vector<uint8_t> data(kSize, 0xEE);  // names nothing, read any way
  const std::vector<Way> ways = Ways({},
                                     {PointerMap{.kind = Kind::kLinear},
                                      {.kind = Kind::kLoRom},
                                      {.kind = Kind::kHiRom},
                                      {.kind = Kind::kGameBoy}},
                                     kSize);
  std::vector<Way> linear;
  std::copy_if(ways.begin(), ways.end(), std::back_inserter(linear),
               [](const Way& way) { return way.map.kind == Kind::kLinear && way.size > 2; });
  std::mt19937 random(40);
  std::vector<int64_t> planted;
  for (int k = 0; k < 300; ++k) {
    // The first across the end of the first block, the next just before
    // it, then at the file's end, then anywhere.
    const int64_t at = k == 0   ? (int64_t{1} << 22) - 1
                       : k == 1 ? (int64_t{1} << 22) - 6
                       : k == 2 ? kSize - 4
                                : static_cast<int64_t>(random() % (kSize - 4));
    // Those three are file offsets long enough to name the target, which
    // they do wherever they stand.
    const Way& way = k < 3 ? linear[static_cast<size_t>(k)] : ways[random() % ways.size()];
    const int64_t mirror = static_cast<int64_t>(random() % 4) << 22;
    const auto value = script::ValueFor(way.At(kTarget), 0, kTarget, mirror, kSize, nullptr);
    if (value) {
      std::array<uint8_t, 4> bytes{};
      script::WritePointer(way.At(0), *value, bytes);
      std::copy_n(bytes.begin(), way.size, data.begin() + at);
      planted.push_back(at);
    }
  }
  using Place = std::tuple<int64_t, int, bool, Kind>;
  std::vector<Place> expected;
  // Elsewhere the bytes are all EE, which names nothing.
  std::vector<int64_t> near;
  for (const int64_t p : planted) {
    for (int64_t at = std::max<int64_t>(p - 3, 0); at < p + 4; ++at) {
      near.push_back(at);
    }
  }
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  for (const int64_t at : near) {
    for (const Way& way : ways) {
      if (at + way.size <= kSize &&
          script::TargetOf(way.At(at), 0,
                           script::ReadPointer(way.At(at), std::span(data).subspan(at, way.size)),
                           kSize, nullptr) == kTarget) {
        expected.emplace_back(at, way.size, way.big_endian, way.map.kind);
      }
    }
  }
  std::vector<Place> found;
  for (const PointerPlace& p : PointersTo(testing::MemoryReader(data), kSize, kTarget, 0,
                                          std::numeric_limits<size_t>::max())) {
    found.emplace_back(p.offset, p.as.size, p.as.big_endian, p.as.map.kind);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_GT(expected.size(), 200U);
  EXPECT_EQ(found, expected);
}

// Of readings that share bytes, the one listed, chosen by comparing each
// with every other: what OnePerTable gives, through its index by offset.
std::vector<Candidate> PlainOnePerTable(std::vector<Candidate> all, size_t most) {
  const auto rank = [](const Candidate& c) { return script::FormOf(c.table.map.kind).rank; };
  std::stable_sort(all.begin(), all.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) {
      return a.score > b.score;
    }
    if (a.table.count != b.table.count) {
      return a.table.count > b.table.count;
    }
    if ((a.table.stride == 0) != (b.table.stride == 0)) {
      return a.table.stride == 0;
    }
    if (a.table.size != b.table.size) {
      return a.table.size > b.table.size;
    }
    return rank(a) < rank(b);
  });
  const auto overlap = [](const script::PointerTable& a, const script::PointerTable& b) {
    return a.offset < b.end() && b.offset < a.end();
  };
  std::vector<bool> taken(all.size(), false);
  std::vector<Candidate> listed;
  for (size_t k = 0; k < all.size() && listed.size() < most; ++k) {
    if (taken[k]) {
      continue;
    }
    size_t chosen = k;
    for (size_t j = k + 1; j < all.size(); ++j) {
      const Candidate& c = all[j];
      if (!taken[j] && overlap(c.table, all[k].table) && c.table.size == all[k].table.size &&
          c.table.Step() == all[k].table.Step() && 8 * c.score >= 7 * all[k].score &&
          rank(c) < rank(all[chosen])) {
        chosen = j;
      }
    }
    const bool free = std::none_of(listed.begin(), listed.end(), [&](const Candidate& c) {
      return overlap(c.table, all[chosen].table);
    });
    taken[chosen] = true;
    taken[k] = true;
    if (free) {
      listed.push_back(all[chosen]);
    }
  }
  return listed;
}

TEST(FinderTest, OnePerTableAsComparingEachWithEveryOther) {
  std::mt19937 random(41);
  const Kind kinds[] = {Kind::kLinear, Kind::kLoRom, Kind::kSelf};
  for (int round = 0; round < 200; ++round) {
    std::vector<Candidate> all(random() % 120);
    // Many alike: the same size and step, near scores, other maps.
    for (Candidate& c : all) {
      c.table.offset = static_cast<int64_t>(random() % 600);
      // A few long ones, which reach far back over the short ones.
      c.table.count = 1 + static_cast<int64_t>(random() % (random() % 8 == 0 ? 300 : 30));
      c.table.size = random() % 4 == 0 ? 3 : 2;
      c.table.stride = random() % 4 == 0 ? c.table.size + 2 : 0;
      c.table.split = c.table.stride == 0 && random() % 5 == 0;
      c.table.map.kind = kinds[random() % 3];
      c.score = 10 + static_cast<int64_t>(random() % 3);
    }
    const size_t most = round % 2 == 0 ? 20 : all.size();
    const auto text = [](const std::vector<Candidate>& list) {
      std::string out;
      for (const Candidate& c : list) {
        out += script::PointerTableText(c.table) + " " + std::to_string(c.score) + "\n";
      }
      return out;
    };
    EXPECT_EQ(text(OnePerTable(all, std::nullopt, most)), text(PlainOnePerTable(all, most)))
        << round;
  }
}

// The search tells how far it has got, never past its end, and stops
// when told to, with nothing listed.
TEST(FinderTest, TellsItsProgressAndStops) {
  std::mt19937 random(28);
  std::vector<uint8_t> data(0x20000);
  for (auto& b : data) {
    b = static_cast<uint8_t>(random());
  }
  const std::vector<int64_t> starts = PutStrings(data, random, 0x400, 20);
  for (int k = 0; k < 20; ++k) {
    Put(data, 0x100 + 2 * k, starts[static_cast<size_t>(k)], 2, false);
  }
  int64_t steps = 0;
  FinderOptions told;
  told.progress = [&](int64_t done, int64_t total) {
    EXPECT_LE(done, total);
    ++steps;
    return true;
  };
  EXPECT_FALSE(FindPointerTables(Ascii(), data, told).empty());
  EXPECT_GE(steps, 2);
  for (int64_t stop_at = 0; stop_at < steps; ++stop_at) {
    int64_t step = 0;
    FinderOptions stopped;
    stopped.progress = [&](int64_t, int64_t) { return step++ < stop_at; };
    EXPECT_THROW(FindPointerTables(Ascii(), data, stopped), FinderError) << stop_at;
  }
}

// Every way of pointing at a byte is found, nearest the cursor first.
TEST(FinderTest, PointersToAByte) {
  std::vector<uint8_t> data(0x20000, 0xEE);
  const int64_t target = 0x12345;        // LoROM bank 2, 0xA345
  Put(data, 0x100, target, 4, false);    // a file offset
  Put(data, 0x200, 0x02A345, 3, false);  // LoROM, 3 bytes
  Put(data, 0x300, 0x82A345, 3, true);   // its mirror, big-endian
  Put(data, 0x10010, 0xA345, 2, false);  // LoROM, 2 bytes, bank 2
  Put(data, 0x500, 0xA345, 2, false);    // not in bank 2: no pointer
  const auto read = testing::MemoryReader(data);
  const std::vector<PointerPlace> places = PointersTo(read, std::ssize(data), target, 0x10000, 20);
  std::vector<int64_t> offsets;
  offsets.reserve(places.size());
  for (const PointerPlace& p : places) {
    offsets.push_back(p.offset);
  }
  EXPECT_EQ(offsets.front(), 0x10010);
  for (const int64_t expected : {0x100, 0x200, 0x300}) {
    EXPECT_NE(std::find(offsets.begin(), offsets.end(), expected), offsets.end()) << expected;
  }
  EXPECT_EQ(std::find(offsets.begin(), offsets.end(), 0x500), offsets.end());
}

// The first string of a block, after bytes the table lacks and too short
// to be told as a string by itself, begins a split table and is named again
// further on: the table is read whole.
TEST(FinderTest, ASplitTableNamesItsFirstStringAgain) {
  std::mt19937 random(12);
  std::vector<uint8_t> data(0x4000, 0xEE);
  data[0x2001] = 'o';
  data[0x2002] = 0;
  std::vector<int64_t> starts = {0x2001};
  for (const int64_t at : PutStrings(data, random, 0x2003, 30)) {
    starts.push_back(at);
  }
  starts.insert(starts.begin() + 12, 0x2001);
  const auto count = static_cast<int64_t>(starts.size());
  for (int64_t k = 0; k < count; ++k) {
    data[static_cast<size_t>(0x1000 + k)] = static_cast<uint8_t>(starts[static_cast<size_t>(k)]);
    data[static_cast<size_t>(0x1000 + count + k)] =
        static_cast<uint8_t>(starts[static_cast<size_t>(k)] >> 8);
  }
  const std::vector<Candidate> found = FindPointerTables(Ascii(), data, {});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(script::PointerTableText(found[0].table), "0x1000,32,2,le,0x0,split");
}

// A LoROM split table in no order whose low bytes could all be high ones
// (its strings lie at addresses 0x..84 and 0x..8C of the pages they fill):
// the run of such bytes begins with the low bytes, and the high ones are
// found where it ends.
TEST(FinderTest, ASplitTableWhoseLowBytesPassForHighOnes) {
  std::mt19937 random(3);
  std::vector<uint8_t> data(0x40000, 0);
  data[0x7FDC] = 0x34;  // a LoROM header's sums
  data[0x7FDD] = 0x12;
  data[0x7FDE] = 0xCB;
  data[0x7FDF] = 0xED;
  std::vector<int64_t> addresses;
  for (int64_t page = 0x82; page < 0x96; ++page) {
    for (const int64_t low : {0x84, 0x8C}) {
      const int64_t address = page << 8 | low;
      const int64_t at = 0x10000 + address - 0x8000;
      data[static_cast<size_t>(at)] = 'a' + static_cast<uint8_t>(random() % 26);
      data[static_cast<size_t>(at + 1)] = 'a' + static_cast<uint8_t>(random() % 26);
      addresses.push_back(address);
    }
  }
  std::shuffle(addresses.begin(), addresses.end(), random);
  const auto count = static_cast<int64_t>(addresses.size());
  for (int64_t k = 0; k < count; ++k) {
    data[static_cast<size_t>(0x10100 + k)] =
        static_cast<uint8_t>(addresses[static_cast<size_t>(k)]);
    data[static_cast<size_t>(0x10100 + count + k)] =
        static_cast<uint8_t>(addresses[static_cast<size_t>(k)] >> 8);
  }
  const std::vector<Candidate> found = FindPointerTables(Ascii(), data, {});
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(script::PointerTableText(found[0].table), "0x10100,40,2,le,lorom,split");
}

}  // namespace
}  // namespace tavro::pointers
