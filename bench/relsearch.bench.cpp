// Scanning speed of the relative search over sizes, in 8-bit and 16-bit
// units, on random data whose only hit is at its very end.
//
// With TAVRO_RELATIVE_FILE set, one more benchmark, RelativeInFile, scans
// that file once for TAVRO_RELATIVE_WORD in 8-bit units;
// bench/relative_vs_grep.sh times it against grep.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/working_copy.h"
#include "relsearch/scan.h"
#include "relsearch/word.h"

namespace tavro::relsearch {
namespace {

constexpr int64_t kMaxSize = int64_t{64} << 20;

const std::vector<uint8_t>& RandomData() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(static_cast<size_t>(kMaxSize));
    std::mt19937_64 random(42);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t word = random();
      std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
  }();
  return data;
}

Word Parse(const char* text) {
  return *ParseWord(text).word;
}

void ScanBench(benchmark::State& state, const char* text, Unit unit) {
  const Word word = Parse(text);
  const int64_t size = state.range(0);
  std::vector<uint8_t> data(RandomData().begin(), RandomData().begin() + size);
  // The word at the end, with A at 0x10 (0x0110 for 16-bit units).
  const int64_t width = UnitBytes(unit);
  const int64_t at = size - static_cast<int64_t>(word.ranks.size()) * width;
  for (size_t k = 0; k < word.ranks.size(); ++k) {
    const int value = 0x110 + word.ranks[k];
    uint8_t* p = data.data() + at + static_cast<int64_t>(k) * width;
    if (unit == Unit::k8) {
      p[0] = static_cast<uint8_t>(value);
    } else {
      p[unit == Unit::k16Big ? 1 : 0] = static_cast<uint8_t>(value);
      p[unit == Unit::k16Big ? 0 : 1] = static_cast<uint8_t>(value >> 8);
    }
  }
  const search::Reader read = [&data](int64_t offset, std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), data.size() - static_cast<size_t>(offset));
    std::memcpy(out.data(), data.data() + offset, n);
    return n;
  };
  for (auto _ : state) {
    int64_t last = -1;
    ScanRelative(
        word, unit, read, 0, size,
        [&last](const Hit& hit) {
          last = hit.offset;
          return true;
        },
        [](int64_t, int64_t) { return true; });
    if (last != at) {
      state.SkipWithError("the hit at the end was not found last");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}

void BM_Relative8(benchmark::State& state) {
  ScanBench(state, "TRANSLATION", Unit::k8);
}
BENCHMARK(BM_Relative8)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

void BM_Relative8Wildcards(benchmark::State& state) {
  ScanBench(state, "TR?NS?ATION", Unit::k8);
}
BENCHMARK(BM_Relative8Wildcards)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

void BM_Relative16(benchmark::State& state) {
  ScanBench(state, "TRANSLATION", Unit::k16Little);
}
BENCHMARK(BM_Relative16)->RangeMultiplier(8)->Range(64 << 10, kMaxSize);

// One scan of a real file, as the command line makes it.
void RelativeInFile(benchmark::State& state, const std::string& path, const std::string& text) {
  if (::access(path.c_str(), R_OK) != 0) {
    state.SkipWithError("the file cannot be read");
    return;
  }
  files::WorkingCopy file(path);  // as the editor reads it
  file.Open();
  const ParsedWord parsed = ParseWord(text);
  if (!parsed.word) {
    state.SkipWithError(parsed.error.c_str());
    return;
  }
  std::ostringstream hits;
  for (auto _ : state) {
    hits.str("");
    ScanRelative(
        *parsed.word, Unit::k8, search::ReaderOf(file), 0, file.Length(),
        [&](const Hit& hit) {
          hits << HitText(hit, parsed.word->alphabet, Unit::k8) << ";";
          return true;
        },
        [](int64_t, int64_t) { return true; });
  }
  state.SetLabel(hits.str());
  state.SetBytesProcessed(state.iterations() * file.Length());
}

[[maybe_unused]] const bool kFileBenchRegistered = [] {
  const char* path = std::getenv("TAVRO_RELATIVE_FILE");
  const char* text = std::getenv("TAVRO_RELATIVE_WORD");
  if (path == nullptr || text == nullptr) {
    return false;
  }
  benchmark::RegisterBenchmark("RelativeInFile", RelativeInFile, std::string(path),
                               std::string(text))
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace tavro::relsearch
