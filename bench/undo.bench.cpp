// Undo: one step of a typed run of 10,000 bytes through the editor, on a
// working copy of 1 MiB, up to the frame that shows it; and what the history
// of 100,000 single-byte edits holds in memory.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/window.h"
#include "edit/history.h"
#include "editor/state.h"
#include "editor/undo.h"
#include "host/form.h"
#include "host/headless_backend.h"
#include "window_fixture.h"

// The heap's bytes for what is allocated while counting is on, blocks as
// the allocator rounds them: what a history really holds, spare capacity
// and all.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_heap_bytes{0};
}  // namespace

void* operator new(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  if (g_counting.load(std::memory_order_relaxed)) {
    g_heap_bytes += static_cast<int64_t>(malloc_usable_size(block));
  }
  return block;
}

void operator delete(void* block) noexcept {
  if (block != nullptr && g_counting.load(std::memory_order_relaxed)) {
    g_heap_bytes -= static_cast<int64_t>(malloc_usable_size(block));
  }
  std::free(block);
}

void operator delete(void* block, size_t /*size*/) noexcept {
  operator delete(block);
}

namespace {

struct Fixture : tavro::bench::WindowFixture {
  Fixture() : WindowFixture(1 << 20) {}
};

// Arg 0: an earlier edit stays unsaved; arg 1: the undo comes back to the
// saved file, which also removes the record of unsaved edits.
void BM_UndoTypedRunOf10000Bytes(benchmark::State& st) {
  Fixture f;
  if (st.range(0) == 0) {
    const uint8_t earlier = 'e';
    tavro::editor::WriteBytes(f.state, 0, std::span(&earlier, 1));
  }
  const uint8_t key = 'x';
  for (int64_t i = 0; i < 10000; ++i) {
    tavro::editor::WriteBytes(f.state, 5000 + i, std::span(&key, 1), tavro::edit::Kind::kTyped);
  }
  for (auto _ : st) {
    tavro::editor::EditUndo(f.state);
    f.form.Refresh();  // the frame that shows it
    st.PauseTiming();
    tavro::editor::EditRedo(f.state);
    st.ResumeTiming();
  }
  st.counters["steps"] = static_cast<double>(f.state.history.steps());
}
BENCHMARK(BM_UndoTypedRunOf10000Bytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 100,000 single-byte edits, each a step of its own (typed at places that
// do not follow each other).
void BM_HistoryOf100000SingleByteEdits(benchmark::State& st) {
  size_t memory = 0;
  for (auto _ : st) {
    g_heap_bytes = 0;
    g_counting = true;
    tavro::edit::History history;
    const uint8_t old_byte = 'a';
    const uint8_t new_byte = 'b';
    for (int64_t i = 0; i < 100000; ++i) {
      history.Record(i * 2, 1 << 20, std::span(&old_byte, 1), std::span(&new_byte, 1),
                     tavro::edit::Kind::kTyped);
    }
    memory = sizeof history + static_cast<size_t>(g_heap_bytes.load());
    g_counting = false;
    benchmark::DoNotOptimize(memory);
  }
  st.counters["bytes"] = static_cast<double>(memory);
  st.counters["bytes/edit"] = static_cast<double>(memory) / 100000.0;
}
BENCHMARK(BM_HistoryOf100000SingleByteEdits)->Unit(benchmark::kMillisecond);

}  // namespace
