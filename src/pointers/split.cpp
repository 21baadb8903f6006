#include "pointers/finding.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "script/pointer_maps.h"

// Split tables: COUNT low bytes, then COUNT high bytes (then, for 3-byte
// pointers, COUNT bank bytes). The high bytes of pointers to strings in
// their order go up slowly, which few other bytes do; the low bytes lie
// just before them, as many as the high ones.

namespace tavro::pointers {

namespace {

using script::PointerTable;

// High bytes of strings in order go up at most this much from one to the
// next (1 KiB of text).
constexpr int kSmoothStep = 4;
// Bytes in a row that may break the high bytes' climb: a string named
// again, a placeholder.
constexpr int64_t kMostBroken = 2;
// The most values in a row that name no start a table goes on across, as
// for the other layouts.
constexpr int64_t kMostHeld = 4;
// How far before and after a climb's first byte the high bytes may begin
// (a low byte near the first high one; the first high bytes broken).
constexpr int64_t kBefore = 4;
constexpr int64_t kAfter = 3;
// A split table is indexed by a byte: at most 256 pointers.
constexpr int64_t kMostSplit = 256;

// A stretch of bytes that climbs slowly: where it begins and ends, and
// the lowest and highest of its bytes.
struct Climb {
  int64_t from = 0;
  int64_t to = 0;
  int low = 0;
  int high = 0;
};

// Whether `b` may follow `a` in the high bytes: the same, or a little more.
bool Climbs(uint8_t a, uint8_t b) {
  return b >= a && b - a <= kSmoothStep;
}

// The climbs that begin in [from, to): two steps up (or level) in a row
// begin one, which goes on across a few bytes off it (a string named
// again, a placeholder).
void FindClimbs(std::span<const uint8_t> data,
                int64_t min_run,
                int64_t from,
                int64_t to,
                std::vector<Climb>& out) {
  const auto n = static_cast<int64_t>(data.size());
  const uint8_t* d = data.data();
  for (int64_t q = from; q < to && q + 2 < n;) {
    if (!Climbs(d[q], d[q + 1]) || !Climbs(d[q + 1], d[q + 2])) [[likely]] {
      ++q;
      continue;
    }
    Climb c{.from = q, .to = q + 3, .low = d[q], .high = d[q]};
    uint8_t last = d[q + 2];
    int64_t broken = 0;
    for (int64_t r = q + 1; r < n && broken <= kMostBroken; ++r) {
      if (Climbs(last, d[r]) || r < q + 3) {
        last = d[r];
        c.to = r + 1;
        c.low = std::min<int>(c.low, d[r]);
        c.high = std::max<int>(c.high, d[r]);
        broken = 0;
      } else {
        ++broken;
      }
    }
    if (c.to - c.from >= min_run) {
      out.push_back(c);
    }
    q = c.to;
  }
}

// The high bytes a way's pointers may have: for 2-byte ones, those whose
// 256 values name a place where a string lies (in the bank of the
// pointers, for the consoles' maps); for 3-byte ones, those the map's
// switched half allows. Kept for one bank at a time.
class HighBytes {
 public:
  // How many bytes from `at` on, up to `most`, may be the high bytes of
  // split pointers read `way` (a few in a row that may not: placeholders,
  // strings named again).
  int64_t Run(std::span<const uint8_t> data,
              const StringStarts& starts,
              const Way& way,
              int64_t at,
              int64_t most) {
    const auto n = static_cast<int64_t>(data.size());
    const int bits = script::FormOf(way.map.kind).bank_bits;
    const int64_t bank = way.size == 2 && bits > 0 ? (at - way.header) >> bits : 1;
    if (!made_ || bank != bank_) {
      Make(starts, way, at, bank, n);
    }
    int64_t run = 0;
    int64_t off = 0;
    for (int64_t r = at; r < n && r - at < most && off <= kMostBroken; ++r) {
      if (ok_[data[static_cast<size_t>(r)]]) {
        run = r - at + 1;
        off = 0;
      } else {
        ++off;
      }
    }
    return std::min(run + kMostBroken, most);
  }

 private:
  void Make(const StringStarts& starts, const Way& way, int64_t at, int64_t bank, int64_t n) {
    made_ = true;
    bank_ = bank;
    const PointerTable t = way.At(at);
    for (int64_t h = 0; h < 256; ++h) {
      const int64_t value = way.size == 3 ? int64_t{1} << 16 | h << 8 : h << 8;
      const std::optional<int64_t> first = script::TargetOf(t, 0, value, n, nullptr);
      const std::optional<int64_t> last = script::TargetOf(t, 0, value | 0xFF, n, nullptr);
      ok_[static_cast<size_t>(h)] =
          first && last && (way.size == 3 || starts.AnyWithin(*first, *last + 1));
    }
  }

  bool made_ = false;
  int64_t bank_ = 0;
  std::array<bool, 256> ok_{};
};

// Whether the split table `t` reads as one: every value names a string
// (but for a few placeholders and stretches too short to tell), nearly all
// at a string's start, as ScanFixed asks of a run. Its score, or 0. Most
// counts fail at the first values, so the map's way to an offset is asked
// straight, as TargetOf would.
int64_t SplitScore(std::span<const uint8_t> data,
                   const StringStarts& starts,
                   const PointerTable& t,
                   int64_t min_run) {
  const uint8_t* d = data.data();
  const script::MapForm& form = script::FormOf(t.map.kind);
  script::MapPlace place{.size = t.size,
                         .max = t.MaxValue(),
                         .header = *t.header,
                         .base = t.map.base,
                         .bank = t.map.bank.value_or(0),
                         .table = t.offset};
  if (!t.map.bank && form.bank_bits > 0) {
    place.bank = (t.offset - place.header) >> form.bank_bits;
  }
  int64_t strong = 0;
  int64_t weak = 0;
  int64_t landed = 0;
  int64_t gap = 0;
  int64_t previous = -1;
  int64_t first_target = -1;
  bool inside_before = false;
  int64_t head = -1;  // a first value that names no string
  for (int64_t k = 0; k < t.count; ++k) {
    int64_t value = 0;
    for (int b = t.size - 1; b >= 0; --b) {
      value = value << 8 | d[t.offset + b * t.count + k];
    }
    if (value == 0 || value == place.max) {  // a placeholder
      if (++gap > kMostHeld) {
        return 0;
      }
      continue;
    }
    place.pointer = t.offset + k;
    const int64_t target = form.target(place, value);
    if (target < 0) {
      return 0;
    }
    if (!starts.Within(target)) {
      // The first string of a block may follow code or data: a first value
      // that names a place close before the next begins the table.
      if (k > 0) {
        return 0;
      }
      head = target;
      continue;
    }
    if (head >= 0) {
      if (target <= head || target - head > 256) {
        return 0;
      }
      head = -1;
      ++landed;
    }
    const bool is_strong = starts.Has(target);
    const bool is_weak = !is_strong && starts.Weak(target);
    const bool held = !is_strong && !is_weak && starts.Held(target);
    const bool inside = !is_strong && !is_weak && !held && target != first_target;
    if (inside && inside_before) {
      return 0;
    }
    inside_before = inside;
    gap = is_strong || is_weak ? 0 : gap + 1;
    if (gap > kMostHeld) {
      return 0;
    }
    if (first_target < 0) {
      first_target = target;
    }
    if (target != previous) {
      ++landed;
      strong += is_strong ? 1 : 0;
      weak += is_weak ? 1 : 0;
      previous = target;
    }
  }
  const int64_t starting = strong + weak;
  return starting >= min_run && 4 * starting >= 3 * landed ? 2 * strong + weak : 0;
}

}  // namespace

void ScanSplit(std::span<const uint8_t> data,
               const StringStarts& starts,
               std::span<const Way> ways,
               int64_t min_run,
               base::ThreadPool& pool,
               std::vector<Candidate>& all) {
  const auto n = static_cast<int64_t>(data.size());
  // The order of a split pointer's bytes is the arrays' order: one way
  // each size and map. 3-byte ones are the consoles' banked pointers.
  std::vector<Way> split_ways;
  for (const Way& way : ways) {
    // The banks' bytes come last for the maps that switch banks.
    const script::MapForm& form = script::FormOf(way.map.kind);
    if (!way.big_endian && form.searched &&
        (way.size == 2 || (way.size == 3 && form.switched > 0))) {
      split_ways.push_back(way);
    }
  }
  if (split_ways.empty()) {
    return;
  }
  const auto pieces = static_cast<size_t>((n + kPiece - 1) / kPiece);
  std::vector<std::vector<Climb>> climbs(pieces);
  pool.For(
      pieces,
      [&](size_t k) {
        const auto from = static_cast<int64_t>(k) * kPiece;
        FindClimbs(data, min_run, from, std::min(n, from + kPiece), climbs[k]);
      },
      1);
  std::vector<Climb> every;
  for (const std::vector<Climb>& list : climbs) {
    every.insert(every.end(), list.begin(), list.end());
  }
  constexpr size_t kClimbsAPiece = 4096;
  const size_t tasks = (every.size() + kClimbsAPiece - 1) / kClimbsAPiece;
  std::vector<std::vector<Candidate>> found(tasks);
  pool.For(
      tasks,
      [&](size_t task) {
        std::vector<HighBytes> highs(split_ways.size());
        const size_t last = std::min(every.size(), (task + 1) * kClimbsAPiece);
        for (size_t k = task * kClimbsAPiece; k < last; ++k) {
          const Climb& c = every[k];
          // Each string takes two bytes at least; a few are named again.
          const int64_t longest =
              std::min({c.to - c.from + kMostBroken + kAfter,
                        int64_t{128} * (c.high - c.low + 1) + 2 * kMostHeld, kMostSplit});
          for (size_t w = 0; w < split_ways.size(); ++w) {
            const Way& way = split_ways[w];
            for (int64_t high = std::max<int64_t>(c.from - kBefore, 0); high <= c.from + kAfter;
                 ++high) {
              const int64_t most =
                  std::min(longest, highs[w].Run(data, starts, way, high, longest));
              for (int64_t count = min_run; count <= most; ++count) {
                PointerTable t = way.At(high - count);
                t.count = count;
                t.split = true;
                if (t.offset < 0 || t.offset + count * way.size > n) {
                  continue;
                }
                if (const int64_t score = SplitScore(data, starts, t, min_run); score > 0) {
                  t.header.reset();  // named only where it is not the one found
                  found[task].push_back({.table = t, .score = score});
                }
              }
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
