// Line-format tables: loading a table of 7,000 two-byte entries (the size of
// a Shift-JIS table), laying out a page of the text pane with tables of one-,
// two- and three-byte keys, and the whole page redraw, composed and
// presented on the headless backend.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/window.h"
#include "base/unicode.h"
#include "editor/page_view.h"
#include "editor/state.h"
#include "host/form.h"
#include "host/headless_backend.h"
#include "support/temp_folder.h"
#include "table/line_reader.h"
#include "table/table_file.h"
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
    base::AppendUtf8(text, static_cast<char32_t>(0x4E00 + k % 20000));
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
  const tavro::testing::TempFolder folder;
  if (!folder.made()) {
    std::abort();
  }
  const std::string path = folder / "kanji.tbl";
  std::ofstream(path, std::ios::binary) << TableText(7000, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadTableFile(path));
  }
}
BENCHMARK(BM_LoadLineTableFile7000)->Unit(benchmark::kMillisecond);

// `size` bytes of the table's keys in a random order.
std::vector<uint8_t> KeyData(const TranslationTable& table, size_t size) {
  std::vector<uint8_t> data;
  std::mt19937 rng(1);
  const auto& entries = table.lines()->entries();
  std::uniform_int_distribution<size_t> pick(0, entries.size() - 1);
  while (data.size() < size) {
    const LineEntry& e = entries[pick(rng)];
    for (int k = e.key_length - 1; k >= 0; --k) {
      data.push_back(static_cast<uint8_t>(e.key >> (8 * k)));
    }
  }
  return data;
}

int KeyCount(int key_bytes) {
  return key_bytes == 1 ? 95 : 7000;
}

// Pages of data that the table's keys cover, laid out one after another.
void BM_LayOutTextPage(benchmark::State& state) {
  const int key_bytes = static_cast<int>(state.range(0));
  TranslationTable table(ParseLineTable(TableText(KeyCount(key_bytes), key_bytes), "bench.tbl"));
  const std::vector<uint8_t> data = KeyData(table, 1 << 20);
  view::TextPage page;
  const size_t lookahead = table.lines()->max_token_length() - 1;
  const size_t pages = (data.size() - lookahead) / view::kPageBytes;
  size_t p = 0;
  for (auto _ : state) {
    std::span<const uint8_t> bytes(data.data() + p * view::kPageBytes,
                                   view::kPageBytes + lookahead);
    const auto first = static_cast<int64_t>(p * view::kPageBytes);
    view::LayOutTextPage(table, bytes, first, {}, first, view::kPageBytes, page);
    benchmark::DoNotOptimize(page.rows[11].text.data());
    p = (p + 1) % pages;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LayOutTextPage)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The window on 64 pages of such data, with the table as ASCII.TBL, in a
// scratch folder.
struct Window {
  explicit Window(int key_bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    dir = pattern;
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string text = TableText(KeyCount(key_bytes), key_bytes);
    std::ofstream("ASCII.TBL", std::ios::binary) << text;
    const std::vector<uint8_t> data =
        KeyData(TranslationTable(ParseLineTable(text, "bench.tbl")), 192 * 64);
    std::ofstream("Temp.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    app::BuildWindow(form, state);
    form.Start();
  }
  ~Window() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir, old;
  host::HeadlessBackend backend;
  host::Form form{backend};
  State state{form};
};

void BM_LinePageRedrawAndPresent(benchmark::State& st) {
  Window w(static_cast<int>(st.range(0)));
  if (!w.state.table.is_line_format()) {
    st.SkipWithError("the table did not load in the line format");
    return;
  }
  int64_t page = 0;
  for (auto _ : st) {
    w.state.page_number = page++ % 64;
    w.form.Refresh();
  }
  st.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinePageRedrawAndPresent)->Arg(1)->Arg(2)->Arg(3);

// A page turn to a page anywhere in a sparse 8 GiB working copy, each to
// another page, so that every one finds where its tokens begin anew: with
// the kanji table of two-byte keys, whose readings meet at the first zero
// byte, and with a table whose key 0000 makes the readings from even and odd
// offsets never meet (the search then reads as far back as its budget).
void BM_FarPageTurn(benchmark::State& st) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavro-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  const std::filesystem::path dir = pattern;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::ofstream("ASCII.TBL", std::ios::binary)
      << (st.range(0) == 0 ? TableText(KeyCount(2), 2) : std::string("0000=a\n41=A\n"));
  std::ofstream("Temp.dat", std::ios::binary).close();
  std::filesystem::resize_file("Temp.dat", uint64_t{8} << 30);
  {
    host::HeadlessBackend backend;
    host::Form form{backend};
    State state{form};
    app::BuildWindow(form, state);
    form.Start();
    std::mt19937_64 random(8);
    const int64_t pages = (int64_t{8} << 30) / 192;
    for (auto _ : st) {
      form.scroll_bar("VScroll1")
          .SetValue(static_cast<int64_t>(random() % static_cast<uint64_t>(pages)));
      form.Refresh();
    }
    st.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  }
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FarPageTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro::table
