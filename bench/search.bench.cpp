// Scanning speed of Find over sizes, for a literal pattern and for patterns
// with sets of bytes, on random data whose only match is at its very end.
//
// With TAVRO_FIND_FILE set, one more benchmark, FindInFile, searches that
// file once for TAVRO_FIND_TEXT the way Find does, through the table file
// TAVRO_FIND_TABLE or else the built-in table; bench/find_vs_grep.sh times
// it against grep.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "files/working_copy.h"
#include "search/pattern.h"
#include "search/scanner.h"
#include "search/text_search.h"
#include "support/entry_pattern.h"
#include "table/line_reader.h"
#include "table/line_table.h"
#include "table/table_file.h"

namespace tavro::search {
namespace {

using table::TranslationTable;

constexpr int64_t kMaxSize = int64_t{64} << 20;

// Random bytes 0x00 to 0x7F: the patterns below use 0x80 and up, so they can
// only match where they are put.
const std::vector<uint8_t>& RandomData() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxSize));
    std::mt19937_64 random(42);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      uint64_t word = random() & 0x7F7F7F7F7F7F7F7Full;
      std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
  }();
  return data;
}

// The kana-like table: 0x80 + i stands for syllable i, two bytes for ka, and
// the small kana for joining.
TranslationTable KanaTable() {
  static const char* const kSyllables[] = {"ka", "ki", "ku", "ke",  "ko",  "sa", "shi", "su",
                                           "se", "so", "ta", "chi", "tsu", "te", "to",  "na"};
  TranslationTable table;
  for (int i = 0; i < 16; ++i) {
    table.SetEntry(static_cast<uint8_t>(0x80 + i), kSyllables[i]);
  }
  table.SetEntry(0xA0, "ka");
  table.SetEntry(0xA1, "ki");
  table.SetEntry(0x90, "<small tsu>");
  table.SetEntry(0x91, "<small ya>");
  table.SetEntry(0x92, "<small yu>");
  table.SetEntry(0x93, "<small yo>");
  return table;
}

// Scans `size` bytes of random data with `match` copied to its end.
void ScanBench(benchmark::State& state, const Pattern& pattern, const std::vector<uint8_t>& match) {
  const int64_t size = state.range(0);
  std::vector<uint8_t> data(RandomData().begin(), RandomData().begin() + size);
  std::copy(match.begin(), match.end(), data.end() - static_cast<int64_t>(match.size()));
  const Reader read = [&data](int64_t offset, std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), data.size() - static_cast<size_t>(offset));
    std::memcpy(out.data(), data.data() + offset, n);
    return n;
  };
  const int64_t expected = size - static_cast<int64_t>(match.size());
  for (auto _ : state) {
    SearchResult result = Find(pattern, read, 0, size, [](int64_t, int64_t) { return true; });
    if (result.offset != expected) {
      state.SkipWithError("wrong match");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_FindLiteral(benchmark::State& state) {
  TranslationTable table = KanaTable();
  ScanBench(state, testing::EntryPattern("kukekosasu", table), {0x82, 0x83, 0x84, 0x85, 0x87});
}
BENCHMARK(BM_FindLiteral)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

// Two places allow either ka, the rest is found with memmem and confirmed.
void BM_FindSetWithLiteralRun(benchmark::State& state) {
  TranslationTable table = KanaTable();
  ScanBench(state, testing::EntryPattern("kasashisukaki", table),
            {0xA0, 0x85, 0x86, 0x87, 0x80, 0x81});
}
BENCHMARK(BM_FindSetWithLiteralRun)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

// Every place is a set: the table-driven walk.
void BM_FindAllSets(benchmark::State& state) {
  TranslationTable table = KanaTable();
  ScanBench(state, testing::EntryPattern("kakikaki", table), {0xA0, 0x81, 0x80, 0xA1});
}
BENCHMARK(BM_FindAllSets)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

// Find as the editor runs it, over random data with `match` at its end:
// decoding through the table and looking for the shown text.
void ShownBench(benchmark::State& state,
                const std::string& text,
                const std::vector<uint8_t>& match) {
  const TranslationTable table = KanaTable();
  const int64_t size = state.range(0);
  std::vector<uint8_t> data(RandomData().begin(), RandomData().begin() + size);
  std::copy(match.begin(), match.end(), data.end() - static_cast<int64_t>(match.size()));
  const Reader read = [&data](int64_t offset, std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), data.size() - static_cast<size_t>(offset));
    std::memcpy(out.data(), data.data() + offset, n);
    return n;
  };
  const int64_t expected = size - static_cast<int64_t>(match.size());
  for (auto _ : state) {
    SearchResult result = FindShownText(table, text, read, {0, 0, size});
    if (result.offset != expected) {
      state.SkipWithError("wrong match");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// Shared entries (ka, ki) and a joined pair: the pair automaton.
void BM_FindShownJoined(benchmark::State& state) {
  ShownBench(state, "kkasusukya", {0x90, 0xA0, 0x87, 0x87, 0xA1, 0x91});
}
BENCHMARK(BM_FindShownJoined)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

// A text that begins inside an entry ("asu" in kasu...).
void BM_FindShownInsideEntries(benchmark::State& state) {
  ShownBench(state, "asusukya", {0x80, 0x87, 0x87, 0xA1, 0x91});
}
BENCHMARK(BM_FindShownInsideEntries)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

// Find through line-format tables, in memory, with the match at the end:
// tables/sjis.tbl (one- and two-byte keys; run from the source folder) and a
// table of 7,000 three-byte keys. "random" is random bytes, "text" the
// table's keys in a random order.
TranslationTable ThreeByteTable() {
  table::LineTable lines;
  for (uint32_t k = 0; k < 7000; ++k) {
    std::string text;
    base::AppendUtf8(text, static_cast<char32_t>(0x4E00 + k));
    lines.Add({.key = 0x814000 + k, .key_length = 3, .text = text});
  }
  return TranslationTable(std::move(lines));
}

std::vector<uint8_t> KeysOf(const table::LineEntry& e) {
  std::vector<uint8_t> bytes;
  for (int k = e.key_length - 1; k >= 0; --k) {
    bytes.push_back(static_cast<uint8_t>(e.key >> (8 * k)));
  }
  return bytes;
}

void LineFindBench(benchmark::State& state, bool sjis, bool text_like) {
  static const TranslationTable kSjis = table::LoadTableFile("tables/sjis.tbl");
  static const TranslationTable kThree = ThreeByteTable();
  const TranslationTable& table = sjis ? kSjis : kThree;
  if (!table.is_line_format()) {
    state.SkipWithError("tables/sjis.tbl not found: run from the source folder");
    return;
  }
  // あい in Shift-JIS; two kanji of the three-byte table.
  const std::string text = sjis ? "あい" : "\xE4\xB9\xA4\xE4\xB9\xA5";
  const std::vector<uint8_t> match = sjis
                                         ? std::vector<uint8_t>{0x82, 0xA0, 0x82, 0xA2}
                                         : std::vector<uint8_t>{0x81, 0x40, 0x64, 0x81, 0x40, 0x65};
  const auto size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> data;
  if (text_like) {
    const auto& entries = table.lines()->entries();
    std::mt19937 rng(7);
    std::uniform_int_distribution<size_t> pick(0, entries.size() - 1);
    while (data.size() < size - match.size()) {
      const table::LineEntry& e = entries[pick(rng)];
      if (e.text != "あ" && e.text != "\xE4\xB9\xA4") {  // the match is only at the end
        const std::vector<uint8_t> key = KeysOf(e);
        data.insert(data.end(), key.begin(), key.end());
      }
    }
    data.resize(size - match.size());
  } else {
    std::mt19937_64 rng(9);
    data.resize(size - match.size());
    for (uint8_t& b : data) {
      b = static_cast<uint8_t>(rng());
    }
  }
  // Random bytes could end in a lead byte that takes the match's first one.
  data.push_back(0x20);
  data.insert(data.end(), match.begin(), match.end());
  const auto length = static_cast<int64_t>(data.size());
  const Reader read = [&data](int64_t offset, std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), data.size() - static_cast<size_t>(offset));
    std::memcpy(out.data(), data.data() + offset, n);
    return n;
  };
  const int64_t expected = length - static_cast<int64_t>(match.size());
  for (auto _ : state) {
    SearchResult result = FindShownText(table, text, read, {0, 0, length});
    if (result.offset != expected) {
      state.SkipWithError("wrong match");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * length);
}

void BM_FindLineSjisRandom(benchmark::State& state) {
  LineFindBench(state, true, false);
}
void BM_FindLineSjisText(benchmark::State& state) {
  LineFindBench(state, true, true);
}
void BM_FindLineThreeByteRandom(benchmark::State& state) {
  LineFindBench(state, false, false);
}
void BM_FindLineThreeByteText(benchmark::State& state) {
  LineFindBench(state, false, true);
}
BENCHMARK(BM_FindLineSjisRandom)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLineSjisText)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLineThreeByteRandom)->Arg(32 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindLineThreeByteText)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

// A file of two tables: 46 kana in the first, 1,000 two-byte kanji in the
// second, read after F0 for one token, F1 for two or F2 until a byte the
// kanji lack; the text looked for crosses a switch and is only at the end.
void BM_FindThroughSwitches(benchmark::State& state) {
  std::string text = "20= \n/00\n!F0=kanji,1\n!F1=kanji,2\n!F2=kanji,0\n";
  for (int k = 0; k < 46; ++k) {
    char line[32];
    std::snprintf(line, sizeof line, "%02X=", 0x40 + k);
    text += line;
    base::AppendUtf8(text, static_cast<char32_t>(0x3042 + k));
    text += '\n';
  }
  text += "@kanji\n";
  for (int k = 0; k < 1000; ++k) {
    char line[32];
    std::snprintf(line, sizeof line, "%04X=", 0x8800 + k);
    text += line;
    base::AppendUtf8(text, static_cast<char32_t>(0x4E00 + k));
    text += '\n';
  }
  const TranslationTable table(table::ParseLineTable(text, "switch.tbl"));
  std::mt19937 rng(3);
  std::vector<uint8_t> data;
  const auto size = static_cast<size_t>(state.range(0));
  auto kanji = [&] {
    const int k = static_cast<int>(rng() % 999) + 1;  // never the one looked for
    data.push_back(static_cast<uint8_t>((0x8800 + k) >> 8));
    data.push_back(static_cast<uint8_t>(0x8800 + k));
  };
  while (data.size() < size) {
    switch (rng() % 8) {
      case 0:
        data.push_back(0xF0);
        kanji();
        break;
      case 1:
        data.push_back(0xF1);
        kanji();
        kanji();
        break;
      case 2:
        data.push_back(0xF2);
        kanji();
        kanji();
        kanji();
        break;
      case 3:
        data.push_back(0x00);
        break;
      default:
        data.push_back(static_cast<uint8_t>(0x41 + rng() % 45));  // never あ
    }
  }
  // あ, then the kanji 一 after a switch.
  data.insert(data.end(), {0x00, 0x40, 0xF0, 0x88, 0x00});
  const std::string looked_for = "\u3042\u4E00";
  const auto length = static_cast<int64_t>(data.size());
  const Reader read = [&data](int64_t offset, std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), data.size() - static_cast<size_t>(offset));
    std::memcpy(out.data(), data.data() + offset, n);
    return n;
  };
  for (auto _ : state) {
    SearchResult result = FindShownText(table, looked_for, read, {0, 0, length});
    if (result.offset != length - 4) {
      state.SkipWithError("wrong match");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_FindThroughSwitches)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

// One search of a real file, as Find makes it.
void FindInFile(benchmark::State& state, const std::string& path, const std::string& text) {
  if (::access(path.c_str(), R_OK) != 0) {
    state.SkipWithError("the file cannot be read");
    return;
  }
  const char* table_path = std::getenv("TAVRO_FIND_TABLE");
  const TranslationTable table = table_path == nullptr || *table_path == 0
                                     ? TranslationTable::BuiltIn()
                                     : table::LoadTableFile(table_path);
  files::WorkingCopy file(path);  // as Find reads it
  file.Open();
  SearchResult result;
  for (auto _ : state) {
    result = FindShownText(table, text, ReaderOf(file), {0, 0, file.Length()},
                           [](int64_t, int64_t) { return true; });
  }
  state.SetLabel(result.found() ? "found at " + std::to_string(result.offset) : "not found");
  state.SetBytesProcessed(state.iterations() * file.Length());
}

[[maybe_unused]] const bool kFileBenchRegistered = [] {
  const char* path = std::getenv("TAVRO_FIND_FILE");
  const char* text = std::getenv("TAVRO_FIND_TEXT");
  if (path == nullptr || text == nullptr) {
    return false;
  }
  benchmark::RegisterBenchmark("FindInFile", FindInFile, std::string(path), std::string(text))
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace tavro::search
