// Translation, Find pointers to here... on a 64 MiB working copy: random
// bytes with a LoROM header and 2 MiB of strings, a LoROM table at a bank's
// start naming 400 of them. Each run reads the copy, finds its tables, and
// lists the places that point at the tenth string; the first must be the
// table's, or the benchmark stops with an error.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/window.h"
#include "editor/find_pointers.h"
#include "editor/navigation.h"
#include "editor/state.h"
#include "host/form.h"
#include "host/headless_backend.h"
#include "support/answering_boxes.h"
#include "support/temp_folder.h"

namespace {

constexpr int64_t kSize = int64_t{64} << 20;
constexpr int64_t kTable = 0x200000;

struct Fixture {
  Fixture() {
    std::mt19937_64 random(39);
    std::string rom(static_cast<size_t>(kSize), '\0');
    for (char& c : rom) {
      c = static_cast<char>(random());
    }
    const std::vector<std::string> words = {"the", "king",    "castle", "north", "sword",
                                            "of",  "dragons", "beware", "gold"};
    std::vector<int64_t> starts;
    for (int64_t at = 1 << 20; at < 3 << 20;) {
      std::string s;
      for (int64_t k = 0, n = 2 + static_cast<int64_t>(random() % 7); k < n; ++k) {
        s += (k > 0 ? " " : "") + words[random() % words.size()];
      }
      starts.push_back(at);
      rom.replace(static_cast<size_t>(at), s.size() + 1, s + '\0');
      at += std::ssize(s) + 1;
    }
    int64_t pointers = 0;
    for (const int64_t p : starts) {
      if (p / 0x8000 == kTable / 0x8000 && p >= kTable + 0x400 && pointers < 400) {
        const int64_t address = 0x8000 + p % 0x8000;
        rom[static_cast<size_t>(kTable + 2 * pointers)] = static_cast<char>(address);
        rom[static_cast<size_t>(kTable + 2 * pointers + 1)] = static_cast<char>(address >> 8);
        if (++pointers == 10) {
          target = p;
        }
      }
    }
    rom.replace(0x7FDC, 4, "\x34\x12\xCB\xED");  // the complement, then the checksum
    std::ofstream("Temp.dat", std::ios::binary) << rom;
    std::ofstream table("ASCII.TBL");
    for (int b = 0x20; b < 0x7F; ++b) {
      char line[8];
      std::snprintf(line, sizeof line, "%02X=%c\n", b, b);
      table << line;
    }
    table << "/00\n";
    table.close();
    tavro::app::BuildWindow(form, state);
    form.Start();
  }

  // The scratch folder is the current directory while the window lives.
  tavro::testing::TempFolder folder;
  tavro::testing::InFolder in_folder{folder.path()};
  int64_t target = 0;
  tavro::host::HeadlessBackend backend;
  tavro::host::Form form{backend};
  tavro::testing::AnsweringBoxes answers{form};
  tavro::State state{form, answers};
};

// The first call, which finds the tables (dropped before each), and a call
// again with them kept, which only looks for the places in no table.
void FindPointersToHere(benchmark::State& st, bool again) {
  Fixture f;
  if (again) {
    f.answers.AnswerList(tavro::host::Boxes::ListPick{.index = 0});
    tavro::editor::TransFindPointers(f.state);
  }
  for (auto _ : st) {
    if (!again) {
      f.state.found_pointers.reset();
    }
    tavro::editor::PlaceCursor(f.state, f.target);
    f.answers.AnswerList(tavro::host::Boxes::ListPick{.index = 0});
    tavro::editor::TransFindPointers(f.state);
    if (f.state.cursor_offset() != kTable + 2 * 9) {
      st.SkipWithError("the table's pointer is not the first place listed");
      break;
    }
  }
}
void BM_FindPointersToHere64MiB(benchmark::State& st) {
  FindPointersToHere(st, false);
}
void BM_FindPointersToHereAgain64MiB(benchmark::State& st) {
  FindPointersToHere(st, true);
}
BENCHMARK(BM_FindPointersToHere64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindPointersToHereAgain64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
