// The tile view's frame: the hex pane drawn as tiles from the working copy
// at every render, composed and presented, in 16 and 256 colours; and the
// bytes a terminal is sent for a page of tiles, against a page of hex.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "editor/tile_view.h"
#include "host/terminal_output.h"
#include "window_fixture.h"

namespace {

struct Fixture : tavro::bench::WindowFixture {
  Fixture() : WindowFixture(192 * 64) {
    // Random bytes: every cell of every tile changes from page to page.
    std::mt19937 random(44);
    std::string bytes(192 * 64, '\0');
    for (char& c : bytes) {
      c = static_cast<char>(random());
    }
    state.working_copy.WriteAt(0, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
};

void BM_TileViewPageAndPresent(benchmark::State& st) {
  Fixture f;
  f.backend.set_colours(static_cast<int>(st.range(0)));
  tavro::editor::TransTiles(f.state);
  int64_t page = 0;
  for (auto _ : st) {
    f.state.page_number = page++ % 64;
    f.form.Refresh();
  }
  st.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TileViewPageAndPresent)->Arg(16)->Arg(256);

// What an xterm is sent to turn from one page to the next, hex or tiles.
void BM_PageTurnBytes(benchmark::State& st) {
  Fixture f;
  f.backend.set_colours(static_cast<int>(st.range(0)));
  if (st.range(1) != 0) {
    tavro::editor::TransTiles(f.state);
  }
  tavro::host::TerminalOutput output(tavro::host::TerminalCodes::Xterm());
  tavro::host::Screen before = f.form.Compose();
  output.Update(nullptr, before, 80, 25);
  size_t bytes = 0;
  int64_t page = 0;
  for (auto _ : st) {
    f.state.page_number = ++page % 64;
    const tavro::host::Screen& after = f.form.Compose();
    bytes = output.Update(&before, after, 80, 25).size();
    before = after;
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PageTurnBytes)->Args({16, 0})->Args({16, 1})->Args({256, 1});

}  // namespace
