#include "pointers/finding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <iterator>
#include <utility>
#include <vector>

#include "script/pointer_maps.h"

// Runs of values that land on string starts, read each way: a piece of
// the file at a time, and a stride at a time for tables of records.

namespace tavro::pointers {

namespace {

// A run being read: where it began, its last pointer that lands, and what
// its pointers landed on.
struct Run {
  int64_t start = -1;
  int64_t last = -1;  // the last pointer that lands
  int64_t landed = 0;
  int64_t landed_to_last = 0;
  int64_t strong = 0;       // at a start after an end code
  int64_t weak = 0;         // at a start after code or data
  int64_t gap = 0;          // values held since the last start
  bool inside_gap = false;  // the last value named a place inside a string
  int64_t first_target = -1;
  int64_t previous = -1;
};

template <int kSize, bool kBig, size_t kForm>
void ScanFixed(std::span<const uint8_t> data,
               const StringStarts& starts,
               const Way& way,
               int64_t min_run,
               int64_t first,
               int64_t to,
               std::vector<uint64_t>* lands,
               std::vector<Candidate>& out) {
  const auto n = static_cast<int64_t>(data.size());
  constexpr int64_t size = kSize;
  constexpr int64_t kMax = (int64_t{1} << (8 * kSize)) - 1;
  const int64_t step = way.stride > 0 ? way.stride : size;
  const uint8_t* bytes = data.data();
  // The map's row, known to the compiler with the size and order, so that
  // its way to an offset is inlined here.
  constexpr script::MapForm kMap = script::kMapForms[kForm];
  constexpr auto kTarget = kMap.target;
  const bool banked = way.map.bank.has_value();
  script::MapPlace place{.size = kSize,
                         .max = kMax,
                         .header = way.header,
                         .base = way.map.base,
                         .bank = way.map.bank.value_or(0)};
  const auto target_of = [&](int64_t at, int64_t value) -> int64_t {
    place.table = at;
    place.pointer = at;
    if constexpr (kMap.bank_bits > 0) {
      if (!banked) {
        place.bank = (at - place.header) >> kMap.bank_bits;
      }
    }
    return kTarget(place, value);
  };
  const auto read = [&](int64_t at) -> int64_t {
    if constexpr (kMap.bank_byte_first && kSize == 3) {
      // A bank byte, then the address.
      return int64_t{bytes[at]} << 16 | ReadFixed<2, kBig>(bytes + at + 1);
    } else {
      return ReadFixed<kSize, kBig>(bytes + at);
    }
  };
  Run run;
  int64_t head = -1;  // a value in a string just before a run, maybe repeated
  int64_t head_start = -1;
  int64_t head_target = -1;
  // A value before a run that may begin it: the same again, or a short
  // stretch just after it, go on with the head.
  const auto close_after = [&](int64_t target) {
    return head_target < target && target - head_target <= 256;
  };
  const auto note_head = [&](int64_t at, int64_t target, bool held = false) {
    if (head != at - step || (target != head_target && !(held && close_after(target)))) {
      head_start = at;
    }
    head = at;
    head_target = target;
  };
  const auto close = [&] {
    // Nearly every target of a real table begins a string; inside text
    // most values land on some character of a string.
    const int64_t starting = run.strong + run.weak;
    if (starting >= min_run && 4 * starting >= 3 * run.landed_to_last) {
      out.push_back({.table = {.offset = run.start,
                               .count = (run.last - run.start) / step + 1,
                               .size = way.size,
                               .big_endian = way.big_endian,
                               .map = way.map,
                               .stride = way.stride},
                     .score = 2 * run.strong + run.weak});
    }
    run = Run{};
  };
  for (int64_t at = first; at + size <= n; at += step) {
    if (at >= to && run.start < 0) {
      return;  // the next piece's
    }
    const int64_t value = read(at);
    if (value == 0 || value == kMax) [[unlikely]] {
      if (run.start >= 0 && ++run.gap > kMostHeld) {
        close();
      }
      continue;
    }
    const int64_t target = target_of(at, value);
    if (!starts.Within(target) && (run.start < 0 || target != run.first_target)) [[likely]] {
      if (run.start >= 0) {
        close();
      }
      // A table begins at a string's start, but the first string of a
      // block may follow code or data, or bytes the table lacks: a value
      // just before a run that names a place close before its first
      // target begins it.
      note_head(at, target);
      continue;
    }
    const bool strong = starts.Has(target);
    const bool weak = !strong && starts.Weak(target);
    const bool held = !strong && !weak && starts.Held(target);
    const bool inside = !strong && !weak && !held;
    if (inside && run.start >= 0 && run.inside_gap && target != run.first_target) {
      // Inside a string twice in a row: no table's, unless it begins one.
      close();
      note_head(at, target);
      continue;
    }
    if (run.start < 0) {
      if (!strong && !weak) {
        note_head(at, target, !inside);
        continue;
      }
      const bool headed = head == at - step && close_after(target);
      run.start = headed ? head_start : at;
      run.landed = headed ? 1 : 0;
      run.previous = headed ? head_target : -1;
      run.first_target = headed ? head_target : target;
    }
    if (lands != nullptr && (strong || weak)) {
      std::atomic_ref<uint64_t>((*lands)[static_cast<size_t>(at) >> 6])
          .fetch_or(uint64_t{1} << (at & 63), std::memory_order_relaxed);
    }
    // Placeholders, pointers to stretches too short to tell and (one at a
    // time: a string named again, a string begun after code) inside
    // strings go on with a run, but only a start after them ends it.
    // The string the run began with, named again, and a stretch too short
    // to tell may end it as a start does.
    const bool again = inside && target == run.first_target;
    run.inside_gap = inside && !again;
    if (strong || weak || again || held) {
      run.last = at;
      run.gap = 0;
    } else if (++run.gap > kMostHeld) {
      close();
      note_head(at, target);
      continue;
    }
    if (target != run.previous) {
      // A value that repeats names a string already counted.
      ++run.landed;
      run.strong += strong ? 1 : 0;
      run.weak += weak ? 1 : 0;
      run.previous = target;
    }
    if (run.last == at) {
      run.landed_to_last = run.landed;
    }
  }
  if (run.start >= 0) {
    close();
  }
}

template <int kSize, bool kBig, size_t... kForms>
void ScanEachMap(std::index_sequence<kForms...>,
                 std::span<const uint8_t> data,
                 const StringStarts& starts,
                 const Way& way,
                 int64_t min_run,
                 int64_t first,
                 int64_t to,
                 std::vector<uint64_t>* lands,
                 std::vector<Candidate>& out) {
  const auto form = static_cast<size_t>(way.map.kind);
  ((form == kForms
        ? ScanFixed<kSize, kBig, kForms>(data, starts, way, min_run, first, to, lands, out)
        : void()),
   ...);
}

template <int kSize, bool kBig>
void ScanSized(std::span<const uint8_t> data,
               const StringStarts& starts,
               const Way& way,
               int64_t min_run,
               int64_t first,
               int64_t to,
               std::vector<uint64_t>* lands,
               std::vector<Candidate>& out) {
  ScanEachMap<kSize, kBig>(std::make_index_sequence<std::size(script::kMapForms)>(), data, starts,
                           way, min_run, first, to, lands, out);
}

// The runs read one way that begin in [first, to), a pointer every step
// from `first` on: pointers whose targets are in strings, begun at a
// string's start, across a few placeholders, most of them at starts. Where
// a value lands on a start is marked in `lands`, if given.
void Scan(std::span<const uint8_t> data,
          const StringStarts& starts,
          const Way& way,
          int64_t min_run,
          int64_t first,
          int64_t to,
          std::vector<uint64_t>* lands,
          std::vector<Candidate>& out) {
  using F = void (*)(std::span<const uint8_t>, const StringStarts&, const Way&, int64_t, int64_t,
                     int64_t, std::vector<uint64_t>*, std::vector<Candidate>&);
  static constexpr F kScans[3][2] = {{ScanSized<2, false>, ScanSized<2, true>},
                                     {ScanSized<3, false>, ScanSized<3, true>},
                                     {ScanSized<4, false>, ScanSized<4, true>}};
  kScans[way.size - 2][way.big_endian ? 1 : 0](data, starts, way, min_run, first, to, lands, out);
}

// The longest stride tried.
constexpr int64_t kLongestStride = 16;

// The bits of `bits` from bit `at` on, 64 of them.
uint64_t BitsAt(const std::vector<uint64_t>& bits, int64_t at) {
  const auto word = static_cast<size_t>(at >> 6);
  const int shift = static_cast<int>(at & 63);
  const uint64_t low = word < bits.size() ? bits[word] >> shift : 0;
  const uint64_t high = shift == 0 || word + 1 >= bits.size() ? 0 : bits[word + 1] << (64 - shift);
  return low | high;
}

}  // namespace

void ScanContiguous(std::span<const uint8_t> data,
                    const StringStarts& starts,
                    std::span<const Way> ways,
                    int64_t min_run,
                    base::ThreadPool& pool,
                    std::vector<std::vector<uint64_t>>& lands,
                    std::vector<Candidate>& all) {
  const auto n = static_cast<int64_t>(data.size());
  struct Task {
    size_t way;
    int64_t from;
    int64_t to;
  };
  std::vector<Task> tasks;
  for (size_t w = 0; w < ways.size(); ++w) {
    const int64_t step = ways[w].size;
    const int64_t piece = kPiece - kPiece % step;  // keeps the alignment
    for (int64_t first = 0; first < step; ++first) {
      for (int64_t from = first; from < n; from += piece) {
        tasks.push_back({w, from, std::min(n, from + piece)});
      }
    }
  }
  std::vector<std::vector<Candidate>> found(tasks.size());
  pool.For(
      tasks.size(),
      [&](size_t k) {
        const Task& t = tasks[k];
        Scan(data, starts, ways[t.way], min_run, t.from, t.to, &lands[t.way], found[k]);
      },
      1);
  for (std::vector<Candidate>& list : found) {
    all.insert(all.end(), list.begin(), list.end());
  }
}

void ScanStrided(std::span<const uint8_t> data,
                 const StringStarts& starts,
                 std::span<const Way> ways,
                 int64_t min_run,
                 base::ThreadPool& pool,
                 const std::vector<std::vector<uint64_t>>& lands,
                 std::vector<Candidate>& all) {
  const auto n = static_cast<int64_t>(data.size());
  struct Task {
    size_t way;
    int64_t stride;
  };
  std::vector<Task> tasks;
  for (size_t w = 0; w < ways.size(); ++w) {
    for (int64_t stride = ways[w].size + 1; stride <= kLongestStride; ++stride) {
      tasks.push_back({w, stride});
    }
  }
  std::vector<std::vector<Candidate>> found(tasks.size());
  pool.For(
      tasks.size(),
      [&](size_t k) {
        const auto [w, stride] = tasks[k];
        Way way = ways[w];
        way.stride = stride;
        const std::vector<uint64_t>& bits = lands[w];
        // Per first byte modulo the stride, where the last scan ended.
        std::array<int64_t, kLongestStride> done{};
        for (size_t word = 0; word < bits.size(); ++word) {
          const auto at = static_cast<int64_t>(word) * 64;
          uint64_t seeds = bits[word] & BitsAt(bits, at + stride) & BitsAt(bits, at + 2 * stride);
          while (seeds != 0) {
            const int64_t seed = at + std::countr_zero(seeds);
            seeds &= seeds - 1;
            int64_t& after = done[static_cast<size_t>(seed % stride)];
            if (seed < after || seed >= n) {
              continue;
            }
            int64_t from = seed;
            for (int64_t back = 0; back <= kMostHeld && from - stride >= after; ++back) {
              from -= stride;
            }
            std::vector<Candidate>& out = found[k];
            const size_t before = out.size();
            Scan(data, starts, way, min_run, from, seed + 1, nullptr, out);
            after = seed + stride;
            for (size_t c = before; c < out.size(); ++c) {
              after = std::max(after, out[c].table.end());
            }
          }
        }
      },
      1);
  for (std::vector<Candidate>& list : found) {
    all.insert(all.end(), list.begin(), list.end());
  }
}

}  // namespace tavro::pointers
