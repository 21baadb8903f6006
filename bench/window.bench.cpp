// Drawing through the headless backend: the whole window, a page redraw and
// an accepted mouse move in the hex pane, each composed and presented.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/window.h"
#include "editor/cursor.h"
#include "editor/navigation.h"
#include "editor/page_view.h"
#include "editor/state.h"
#include "host/form.h"
#include "host/headless_backend.h"
#include "host/terminal_output.h"
#include "window_fixture.h"

namespace {

// A window on a working copy of a few pages, in a scratch folder.
struct Fixture : tavro::bench::WindowFixture {
  Fixture() : WindowFixture(192 * 64) {}
};

void BM_WindowComposeAndPresent(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    f.form.Refresh();
  }
  st.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowComposeAndPresent);

void BM_PageRedrawAndPresent(benchmark::State& st) {
  Fixture f;
  int64_t page = 0;
  for (auto _ : st) {
    f.state.page_number = page++ % 64;
    f.form.Refresh();
  }
  st.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageRedrawAndPresent);

// What the window costs before its first frame: the form, the state and the
// controls.
void BM_BuildWindow(benchmark::State& st) {
  for (auto _ : st) {
    tavro::host::HeadlessBackend backend;
    tavro::host::Form form(backend);
    tavro::State state(form);
    tavro::app::BuildWindow(form, state);
    benchmark::DoNotOptimize(&form);
  }
}
BENCHMARK(BM_BuildWindow)->Unit(benchmark::kMicrosecond);

// The bytes of a first frame: the whole window sent to a terminal that shows
// nothing known yet.
void BM_WholeScreenBytes(benchmark::State& st) {
  Fixture f;
  f.form.Refresh();
  const tavro::host::Screen& screen = f.backend.screen();
  size_t bytes = 0;
  for (auto _ : st) {
    tavro::host::TerminalOutput output(tavro::host::TerminalCodes::Xterm());
    bytes = output.Update(nullptr, screen, screen.width(), screen.height()).size();
    benchmark::DoNotOptimize(bytes);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WholeScreenBytes)->Unit(benchmark::kMicrosecond);

void BM_HexPaneDragStep(benchmark::State& st) {
  Fixture f;
  int64_t x = 0;
  for (auto _ : st) {
    tavro::editor::HexPanePointer(f.state, 1, x++ % 32, 3);
    f.form.Refresh();
  }
  st.counters["moves/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HexPaneDragStep);

void BM_TextPaneDragStep(benchmark::State& st) {
  Fixture f;
  int64_t x = 0;
  for (auto _ : st) {
    tavro::editor::TextPanePointer(f.state, 1, x++ % 32, 3);
    f.form.Refresh();
  }
  st.counters["moves/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextPaneDragStep);

// Go to offset and Find's way of showing a byte on another page: the page
// turned, drawn, the caption and the marks.
void BM_PlaceCursorOnAnotherPage(benchmark::State& st) {
  Fixture f;
  int64_t page = 0;
  for (auto _ : st) {
    page = (page + 7) % 64;
    tavro::editor::PlaceCursor(f.state, page * 192 + 100);
    f.form.Refresh();
  }
  st.counters["turns/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlaceCursorOnAnotherPage);

}  // namespace
