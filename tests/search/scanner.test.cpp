/*
 * Checks Find, which searches a range of bytes through a Reader and answers with the offset of the
 * first match, with not found, or with cancelled. Most tests search a MemoryFile, whose readers
 * log what is asked of them, so that a test can check which blocks were read as well as what was
 * found; the last two search a real file through a WorkingCopy. Encode turns a text into a pattern
 * by way of a table, and where several bytes show the same text, the pattern takes any of them at
 * that place. The two offsets given to Find are a start and an exclusive end, not a start and a
 * count.
 */
#include "search/scanner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/working_copy.h"
#include "support/bytes.h"
#include "support/entry_pattern.h"
#include "support/memory_reader.h"
#include "support/printers.h"
#include "support/temp_folder.h"

namespace tavro::search {
namespace {

using namespace std::string_literals;

using table::TranslationTable;
using testing::BytesOf;

// Reads from memory and keeps a log of the reads asked for.
struct MemoryFile {
  std::vector<uint8_t> data;
  std::vector<std::pair<int64_t, size_t>> reads;

  // The reader keeps a pointer to this object, so the MemoryFile must outlive it and stay where it
  // is. Each read is logged with the size asked for, even where the data ends sooner.
  Reader reader() {
    return [this](int64_t offset, std::span<uint8_t> out) {
      reads.emplace_back(offset, out.size());
      return testing::MemoryReader(data)(offset, out);
    };
  }
  int64_t length() const { return static_cast<int64_t>(data.size()); }

  // The same, declaring the ranges [begin, end) of `holes` (zeros in `data`)
  // as holes of a sparse file.
  Reader sparse_reader(const std::vector<std::pair<int64_t, int64_t>>& holes) {
    // Answers both questions a sparse file is asked: the next data or the next hole at or after an
    // offset. The holes must be in ascending order and apart, since the first one that ends after
    // the offset decides. With holes 0-300 and 400-900, data from 0 begins at 300 and the hole
    // after 300 begins at 400. As with lseek, the end of the file counts as a hole, and -1 says
    // that no data follows.
    auto next = [holes, end = length()](int64_t offset, bool want_hole) {
      for (const auto& [begin, stop] : holes) {
        if (offset < begin) {
          return want_hole ? begin : offset;
        }
        if (offset < stop) {
          return want_hole ? offset : stop;
        }
      }
      return want_hole ? end : (offset < end ? offset : int64_t{-1});
    };
    // Takes over the logging read function, so reads through a sparse reader land in the same log.
    return Reader(
        reader().read, [next](int64_t offset) { return next(offset, false); },
        [next](int64_t offset) { return next(offset, true); });
  }
};

Pattern Encode(std::string_view text, const TranslationTable& table) {
  return testing::EntryPattern(text, table);
}

// ka, ki and the small ya have two bytes each, so they become sets in a pattern, while ku has one
// and stays a literal byte. 00 has no entry, which lets tests use zeros as filler that matches
// nothing.
TranslationTable KanaTable() {
  TranslationTable table;
  table.SetEntry(0x10, "ka");
  table.SetEntry(0x30, "ka");
  table.SetEntry(0x11, "<small tsu>");
  table.SetEntry(0x12, "ku");
  table.SetEntry(0x20, "ki");
  table.SetEntry(0x40, "ki");
  table.SetEntry(0x21, "<small ya>");
  table.SetEntry(0x25, "<small ya>");
  return table;
}

struct ScanCase {
  const char* name;
  std::string data;
  const char* text;
  int64_t start;
  SearchResult expected;
  // The end of the range handed to Find, which may lie before or after the real end of the data.
  int64_t length = -1;  // -1: the data's size
};

// Every case gets a file of its own and the default block size; the tests of block edges pass a
// size themselves.
void ExpectScans(const TranslationTable& table, std::initializer_list<ScanCase> cases) {
  for (const ScanCase& c : cases) {
    MemoryFile file{BytesOf(c.data), {}};
    const int64_t length = c.length < 0 ? file.length() : c.length;
    EXPECT_EQ(Find(Encode(c.text, table), file.reader(), c.start, length), c.expected)
        << "With test input: " << c.name;
  }
}

// Besides plain matches, these fix the edges of the range: a match must begin at the start or
// later and end by the range's end. An empty pattern matches at the start, but only if the range
// holds at least one byte. In the overlap cases the match begins inside a failed attempt: AAB in
// AAAB fails at 0 on the third A and is found at 1.
TEST(Find, LiteralPatterns) {
  const auto found = SearchResult::Found;
  const auto not_found = SearchResult::NotFound();
  ExpectScans(TranslationTable::BuiltIn(),
              {
                  {"at the start offset", "xxABCxx", "ABC", 2, found(2)},
                  {"after the start", "xxABCxx", "ABC", 0, found(2)},
                  {"the first of two", "ABCABC", "ABC", 1, found(3)},
                  {"begins before the start", "xABCxx", "ABC", 2, not_found},
                  {"ends on the last byte", "xxxxABC", "ABC", 0, found(4)},
                  {"ends past the length", "xxABC", "ABC", 0, not_found, 4},
                  {"data ends before the length", "xxAB", "ABC", 0, not_found, 100},
                  {"a broken partial match is tried again", "AAAB", "AAB", 0, found(1)},
                  {"overlapping repeats", "AAAAAB", "AAAB", 0, found(2)},
                  {"one byte", "xyz", "z", 0, found(2)},
                  {"longer than the data", "AB", "ABC", 0, not_found},
                  {"empty range", "ABC", "ABC", 3, not_found},
                  {"start past the end", "ABC", "A", 9, not_found},
                  {"empty file", "", "A", 0, not_found},
                  {"negative start counts from 0", "ABC", "A", -5, found(0)},
                  {"empty pattern at the start", "ABC", "", 1, found(1)},
                  {"empty pattern, empty range", "ABC", "", 3, not_found},
              });
}

TEST(Find, Sets) {
  // The data carries the s suffix because a string may hold a 00 byte, at which a plain literal
  // would be cut off. In the last case 12 12 12 10 fails at 0, where the third byte is no ka, and
  // matches at 1.
  const auto found = SearchResult::Found;
  const auto not_found = SearchResult::NotFound();
  // 30 is the second ka, 40 the second ki, 25 the second small ya.
  ExpectScans(KanaTable(), {
                               {"either ka", "\x30\x20"s, "kaki", 0, found(0)},
                               {"every place a set", "\x01\x30\x40"s, "kaki", 0, found(1)},
                               {"no ki after ka", "\x10\x10\x30"s, "kaki", 0, not_found},
                               {"either small ya", "\x00\x20\x25"s, "ki<small ya>", 0, found(1)},
                               {"a rejected candidate overlaps the match", "\x12\x12\x12\x10"s,
                                "kukuka", 0, found(1)},
                           });
}

// Every position of a match in a small file, read in blocks of several sizes.
TEST(Find, MatchesAcrossBlockEdges) {
  struct Case {
    const char* text;
    std::string match;
  };
  const TranslationTable table = KanaTable();
  for (const Case& c : {Case{"kakuka", "\x10\x12\x30"},  // memmem on ku
                        Case{"kaka", "\x30\x10"}}) {     // lookup walk
    const Pattern pattern = Encode(c.text, table);
    // The smallest block is as long as the longer pattern. Blocks overlap by the pattern's length
    // less one, so blocks of 3 move on by a single byte for the three-byte text.
    for (size_t block_size : {3, 4, 5, 7, 8, 16}) {
      // Stops at the last place where the whole match still fits in the 40 bytes: 37 for three
      // bytes, 38 for two.
      for (size_t at = 0; at + c.match.size() <= 40; ++at) {
        MemoryFile file{std::vector<uint8_t>(40, 0x00), {}};
        std::copy(c.match.begin(), c.match.end(), file.data.begin() + static_cast<int64_t>(at));
        const SearchResult expected = SearchResult::Found(static_cast<int64_t>(at));
        EXPECT_EQ(Find(pattern, file.reader(), 0, file.length(), {}, block_size), expected)
            << c.text << " at " << at << ", blocks of " << block_size;
      }
    }
  }
}

TEST(Find, ReadsOverlappingBlocksOfTheGivenSize) {
  MemoryFile file{std::vector<uint8_t>(100, 'x'), {}};
  EXPECT_EQ(
      Find(Encode("ABCD", TranslationTable::BuiltIn()), file.reader(), 10, file.length(), {}, 32),
      SearchResult::NotFound());
  // Each block starts 3 bytes (the pattern's length - 1) before the end of
  // the one before it.
  const std::vector<std::pair<int64_t, size_t>> expected = {{10, 32}, {39, 32}, {68, 32}};
  EXPECT_EQ(file.reads, expected);
}

// Find again from a match's own first byte finds that match once more, with
// the pattern and the reader of the first search; from the byte after it,
// the next match.
TEST(Find, FindsTheSameMatchAgainFromItsFirstByte) {
  MemoryFile file{BytesOf("xxxABCxxABC"), {}};
  const Pattern pattern = Encode("ABC", TranslationTable::BuiltIn());
  const Reader reader = file.reader();
  const SearchResult first = Find(pattern, reader, 2, file.length(), {}, 4);
  // The searches below start from this offset, so there is no point in going on without a match.
  ASSERT_EQ(first, SearchResult::Found(3));
  EXPECT_EQ(Find(pattern, reader, first.offset, file.length(), {}, 4), first);
  EXPECT_EQ(Find(pattern, reader, first.offset + 1, file.length(), {}, 4), SearchResult::Found(8));
}

TEST(Find, ReportsProgressAndStopsWhenTold) {
  MemoryFile file{std::vector<uint8_t>(100, 'x'), {}};
  const Pattern pattern = Encode("AB", TranslationTable::BuiltIn());
  std::vector<std::pair<int64_t, int64_t>> calls;
  // Called between blocks; returning false ends the search. Blocks of 10 for a two-byte pattern
  // move on by 9, hence 9, 18 and 27 scanned, out of the 100 - 20 = 80 bytes in the range.
  auto stop_at_third = [&](int64_t scanned, int64_t total) {
    calls.emplace_back(scanned, total);
    return calls.size() < 3;
  };
  EXPECT_EQ(Find(pattern, file.reader(), 20, file.length(), stop_at_third, 10),
            SearchResult::Cancelled());
  const std::vector<std::pair<int64_t, int64_t>> expected = {{9, 80}, {18, 80}, {27, 80}};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(file.reads.size(), 3u);  // nothing read after the stop

  calls.clear();
  EXPECT_EQ(Find(
                pattern, file.reader(), 20, file.length(),
                [&](int64_t scanned, int64_t total) {
                  calls.emplace_back(scanned, total);
                  return true;
                },
                10),
            SearchResult::NotFound());
  // A search that runs to its end does not report the full total: the last call stays below 80,
  // and the result alone tells that it is over.
  ASSERT_FALSE(calls.empty());
  EXPECT_LT(calls.back().first, 80);
}

TEST(Find, SkipsHolesWhereThePatternCannotLie) {
  // 00 gets an entry here so that a pattern can ask for the zeros that a hole reads as.
  TranslationTable table;
  table.SetEntry(0x00, "z");
  table.SetEntry(0x41, "A");
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::pair<int64_t, uint8_t>> bytes;  // the data outside zeros
    std::vector<std::pair<int64_t, int64_t>> holes;
    SearchResult expected;
    // After a leading hole, reading begins the pattern's length less one before the hole's end,
    // since a match may begin in the zeros: 900 - 2 = 898 for AzA and 300 - 1 = 299 for AA. Where
    // data or a hole that must be read comes first, it is 0.
    int64_t first_read;  // the offset of the first block read
  };
  // A hole can be skipped only if the pattern needs some byte other than zero. zzA may still begin
  // in a hole and Azz end in one, so both sides of a hole's edge have to be searched.
  const Case cases[] = {
      {"after a hole",
       "AzA",
       {{950, 0x41}, {952, 0x41}},
       {{0, 900}},
       SearchResult::Found(950),
       898},
      {"begins in the hole", "zzA", {{100, 0x41}}, {{0, 100}}, SearchResult::Found(98), 98},
      {"ends in a hole", "Azz", {{49, 0x41}}, {{50, 1000}}, SearchResult::Found(49), 0},
      {"past two holes",
       "AA",
       {{950, 0x41}, {951, 0x41}},
       {{0, 300}, {400, 900}},
       SearchResult::Found(950),
       299},
      {"after the last hole", "AA", {{10, 0x41}}, {{20, 1000}}, SearchResult::NotFound(), 0},
      // "zz" matches zeros, so the hole at 7, the start of the second block, is read.
      {"zeros are read",
       "zz",
       {{0, 0x41}, {1, 0x41}, {2, 0x41}, {3, 0x41}, {4, 0x41}, {5, 0x41}, {6, 0x41}},
       {{7, 1000}},
       SearchResult::Found(7),
       0},
  };
  for (const Case& c : cases) {
    MemoryFile file{std::vector<uint8_t>(1000, 0), {}};
    for (const auto& [at, byte] : c.bytes) {
      file.data[static_cast<size_t>(at)] = byte;
    }
    // Blocks of 8 keep the reads small enough for their count and first offset to show what was
    // skipped.
    EXPECT_EQ(Find(Encode(c.text, table), file.sparse_reader(c.holes), 0, file.length(), {}, 8),
              c.expected)
        << c.name;
    ASSERT_FALSE(file.reads.empty()) << c.name;
    EXPECT_LT(file.reads.size(), 40u) << c.name;  // a full scan reads over 100 blocks
    EXPECT_EQ(file.reads.front().first, c.first_read) << c.name;
  }
}

// A working copy's file in a folder of its own, which goes with the record
// of unsaved edits the working copy keeps beside it.
struct TempFile {
  // Must stay ahead of path, which is built from it: members are initialised in the order they are
  // declared.
  testing::TempFolder folder;
  std::string path = folder / "copy.dat";
};

TEST(Find, ThroughTheWorkingCopy) {
  const TempFile temp;
  files::WorkingCopy file(temp.path);  // closed before the file is removed
  file.Open();
  const std::vector<uint8_t> data = BytesOf("ABxxxxAB");
  file.WriteAt(0, data);
  const Pattern pattern = Encode("AB", TranslationTable::BuiltIn());
  // Nothing has been saved at this point; the search finds the bytes as WriteAt left them.
  EXPECT_EQ(Find(pattern, ReaderOf(file), 0, file.Length()), SearchResult::Found(0));
  EXPECT_EQ(Find(pattern, ReaderOf(file), 1, file.Length()), SearchResult::Found(6));
}

TEST(Find, SkipsTheHolesOfASparseFile) {
  const TempFile temp;
  files::WorkingCopy file(temp.path);  // closed before the file is removed
  file.Open();
  const int64_t size = int64_t{256} << 20;
  // Writing only the last two bytes makes the file 256 MiB long and leaves what lies before them
  // unwritten.
  file.WriteAt(size - 2, BytesOf("AB"));
  // A lone A amid the holes: the search has to read here, finds no B after it and must go on to
  // the next data.
  file.WriteAt(int64_t{100} << 20, BytesOf("xAx"));
  // Nothing was written at 0, so where holes are kept the first data lies further on. An answer of
  // 0 or less means that there is no hole to skip, and the count of reads below would prove
  // nothing.
  if (files::NextData(file.fd(), 0) <= 0) {
    GTEST_SKIP() << "no holes on this file system";
  }
  Reader reader = ReaderOf(file);
  int reads = 0;
  // The capture copies the old read function before the new one replaces it, so the wrapper calls
  // the original and not itself. The functions that find data and holes stay as ReaderOf set them.
  reader.read = [&reads, read = reader.read](int64_t offset, std::span<uint8_t> out) {
    ++reads;
    return read(offset, out);
  };
  const Pattern pattern = Encode("AB", TranslationTable::BuiltIn());
  EXPECT_EQ(Find(pattern, reader, 0, file.Length()), SearchResult::Found(size - 2));
  EXPECT_LT(reads, 10);
}

}  // namespace
}  // namespace tavro::search
