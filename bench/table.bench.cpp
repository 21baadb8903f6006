// Reading table files: the largest table the format allows (256 fields of
// 32,767 characters, 8 MiB) and an ordinary one of 256 short lines, from
// memory and from a file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"
#include "table/table_file.h"

namespace tavro::table {
namespace {

std::string LargestTable() {
  std::string text;
  for (int b = 0; b < 256; ++b) {
    text += std::string(TranslationTable::kMaxEntryLength, static_cast<char>('a' + b % 26));
    text += "\r\n";
  }
  return text;
}

std::string ShortLines() {
  std::string text;
  for (int b = 0; b < 256; ++b) {
    text += "e" + std::to_string(b) + "\r\n";
  }
  return text;
}

// The two tables as files in a folder of their own, removed at exit.
class TableFiles {
 public:
  static const TableFiles& Get() {
    static const TableFiles files;
    return files;
  }
  std::string Largest() const { return folder_ / "largest.tbl"; }
  std::string Short() const { return folder_ / "short.tbl"; }

 private:
  TableFiles() {
    if (!folder_.made()) {
      std::abort();
    }
    std::ofstream(Largest(), std::ios::binary) << LargestTable();
    std::ofstream(Short(), std::ios::binary) << ShortLines();
  }
  tavro::testing::TempFolder folder_;
};

void Measure(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ParseLargestTable(benchmark::State& state) {
  const std::string text = LargestTable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseTableText(text));
  }
  Measure(state, text.size());
}
BENCHMARK(BM_ParseLargestTable)->Unit(benchmark::kMillisecond);

void BM_ParseShortLines(benchmark::State& state) {
  const std::string text = ShortLines();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseTableText(text));
  }
  Measure(state, text.size());
}
BENCHMARK(BM_ParseShortLines)->Unit(benchmark::kMicrosecond);

void BM_LoadLargestTableFile(benchmark::State& state) {
  const std::string path = TableFiles::Get().Largest();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadTableFile(path));
  }
  Measure(state, std::filesystem::file_size(path));
}
BENCHMARK(BM_LoadLargestTableFile)->Unit(benchmark::kMillisecond);

void BM_LoadShortLinesFile(benchmark::State& state) {
  const std::string path = TableFiles::Get().Short();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadTableFile(path));
  }
  Measure(state, std::filesystem::file_size(path));
}
BENCHMARK(BM_LoadShortLinesFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro::table
