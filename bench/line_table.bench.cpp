// Line-format tables: loading a table of 7,000 two-byte entries (the size of
// a Shift-JIS table), and laying out a page of the text pane with tables of
// one-, two- and three-byte keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "table/line_reader.h"
#include "table/table_file.h"
#include "view/char_width.h"
#include "view/text_rows.h"

namespace tavro::table {
namespace {

// `count` entries with keys of `key_bytes` bytes counting up from 0x81 0x40
// (or 0x20 for one byte), each standing for a kanji.
std::string TableText(int count, int key_bytes) {
  std::string text = "# generated\n";
  for (int k = 0; k < count; ++k) {
    uint64_t key = (key_bytes == 1 ? 0x20 : key_bytes == 2 ? 0x8140 : 0x814000) + k;
    char hex[20];
    std::snprintf(hex, sizeof hex, "%0*llX=", 2 * key_bytes, static_cast<unsigned long long>(key));
    text += hex;
    view::AppendUtf8(static_cast<char32_t>(0x4E00 + k % 20000), text);
    text += '\n';
  }
  return text;
}

void BM_ParseLineTable7000(benchmark::State& state) {
  const std::string text = TableText(7000, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseLineTable(text, "bench.tbl"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLineTable7000)->Unit(benchmark::kMillisecond);

void BM_LoadLineTableFile7000(benchmark::State& state) {
  char pattern[] = "/tmp/tavro-line-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::abort();
  }
  const std::filesystem::path path = std::filesystem::path(pattern) / "kanji.tbl";
  std::ofstream(path, std::ios::binary) << TableText(7000, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadTableFile(path.string()));
  }
  std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_LoadLineTableFile7000)->Unit(benchmark::kMillisecond);

// Pages of data that the table's keys cover, laid out one after another.
void BM_LayOutTextPage(benchmark::State& state) {
  const int key_bytes = static_cast<int>(state.range(0));
  const int count = key_bytes == 1 ? 95 : 7000;
  TranslationTable table(ParseLineTable(TableText(count, key_bytes), "bench.tbl"));
  // The keys' bytes in a random order, a megabyte of them.
  std::vector<uint8_t> data;
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> pick(0, count - 1);
  while (data.size() < (1 << 20)) {
    const LineEntry& e = table.lines()->entries()[static_cast<size_t>(pick(rng))];
    for (int k = e.key_length - 1; k >= 0; --k) {
      data.push_back(static_cast<uint8_t>(e.key >> (8 * k)));
    }
  }
  view::TextPage page;
  const size_t lookahead = table.lines()->max_token_length() - 1;
  const size_t pages = (data.size() - lookahead) / view::kPageBytes;
  size_t p = 0;
  for (auto _ : state) {
    std::span<const uint8_t> bytes(data.data() + p * view::kPageBytes,
                                   view::kPageBytes + lookahead);
    view::LayOutTextPage(table, bytes, static_cast<int64_t>(p * view::kPageBytes), view::kPageBytes,
                         page);
    benchmark::DoNotOptimize(page.rows[11].text.data());
    p = (p + 1) % pages;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LayOutTextPage)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro::table
