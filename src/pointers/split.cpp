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
// How far before and after a climb's first byte the high bytes may begin
// (a low byte near the first high one; the first high bytes broken).
constexpr int64_t kBefore = 4;
constexpr int64_t kAfter = 3;
// The longest split table looked for.
constexpr int64_t kMostSplit = 4096;
// Runs of bytes that may all be high bytes, as many as random bytes would
// make by chance over the whole file at most: longer ones begin a search
// for tables whose strings are in no order.
constexpr double kChanceRuns = 4096;
// The string starts a 256-byte stretch holds at least to pass for text.
constexpr int64_t kDenseStarts = 2;
// How often a run's table may be missed because its low bytes pass for
// high ones, and how far on its high bytes are looked for at most.
constexpr double kMissed = 0.01;
constexpr int64_t kMostAfter = 128;

// The fewest k with chance^k <= bound (chance below 1), by products rather
// than logarithms: std::log would link the maths library, whose loading
// costs every start of the window a third of a MiB.
int64_t StepsTo(double chance, double bound) {
  int64_t k = 0;
  for (double p = 1; p > bound; p *= chance) {
    ++k;
  }
  return k;
}

// An NES ROM after its 16-byte iNES header: 16 KiB or 8 KiB banks, each
// switched in at one of the CPU's windows, the table and its strings in
// one bank.
constexpr int64_t kInesHeader = 16;
struct BankWindow {
  int64_t bank = 0;
  int64_t window = 0;
};
constexpr BankWindow kNesWindows[] = {{0x4000, 0x8000}, {0x4000, 0xC000}, {0x2000, 0x8000},
                                      {0x2000, 0xA000}, {0x2000, 0xC000}, {0x2000, 0xE000}};

// A stretch of bytes that climbs slowly, or (`way` not negative) that may
// all be high bytes of that way: where it begins and ends, and the lowest
// and highest of its bytes.
struct Climb {
  int64_t from = 0;
  int64_t to = 0;
  int low = 0;
  int high = 0;
  int64_t after = kAfter;  // how far after `from` the high bytes may begin
  int64_t way = -1;
};

// A way split pointers are read, its base (`bank` not 0) that of the bank
// of `bank` bytes it stands in, switched in at `window`.
struct SplitWay {
  Way way;
  BankWindow own{};

  Way At(int64_t at) const {
    Way at_place = way;
    if (own.bank > 0) {
      at_place.map.base =
          way.header + std::max<int64_t>(at - way.header, 0) / own.bank * own.bank - own.window;
    }
    return at_place;
  }
};

bool IsNes(std::span<const uint8_t> data) {
  return data.size() > kInesHeader && data[0] == 'N' && data[1] == 'E' && data[2] == 'S' &&
         data[3] == 0x1A;
}

// Whether `b` may follow `a` in the high bytes: the same, or a little more.
bool Climbs(uint8_t a, uint8_t b) {
  return static_cast<unsigned>(b - a) <= kSmoothStep;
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
    // Where the second step fails, neither q nor q + 1 begins one.
    if (!Climbs(d[q + 1], d[q + 2])) [[likely]] {
      q += 2;
      continue;
    }
    if (!Climbs(d[q], d[q + 1])) {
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

// Whether the bank bytes from `at` of a table of `count` climb as its
// high bytes do, for strings in order: most of their first steps, one
// placeholder or so aside. Text climbs here and there; tables of 3 and 4
// bytes read at each of those climbs would take the finder's time.
bool BanksClimb(std::span<const uint8_t> data, int64_t at, int64_t count) {
  const int64_t steps = std::min<int64_t>(4, count - 1);
  int64_t climbing = 0;
  for (int64_t k = 0; k < steps; ++k) {
    climbing += Climbs(data[static_cast<size_t>(at + k)], data[static_cast<size_t>(at + k + 1)]);
  }
  return climbing >= std::min<int64_t>(2, steps);
}

// The high bytes a way's pointers may have: for 2-byte ones, those whose
// 256 values name a place where a string lies (in the bank of the
// pointers, for the consoles' maps and an NES bank's base); for longer
// ones, those some bank byte makes a place in the file. Kept for one bank
// at a time.
class HighBytes {
 public:
  // Whether the byte `b` at `at` may be a high byte of pointers read `way`.
  bool Ok(const StringStarts& starts, const SplitWay& way, int64_t at, int64_t n, uint8_t b) {
    if (!made_ || at < from_ || at >= to_) {
      Make(starts, way, at, n);
    }
    return ok_[b];
  }

  // Whether `b` at `at` may be a high byte of a table whose strings are in
  // no order: one whose 256 values name a few string starts, as text does
  // (for 2-byte pointers).
  bool Dense(const StringStarts& starts, const SplitWay& way, int64_t at, int64_t n, uint8_t b) {
    Ok(starts, way, at, n, b);
    return dense_[b];
  }
  // Where the bank it was made for ends, and its dense bytes.
  int64_t To() const { return to_; }
  const std::array<bool, 256>& Table() const { return dense_; }
  // How long a run of dense bytes random bytes seldom
  // make there (0: none tells, when no byte may be one or every byte may),
  // and how far after a run's first the table's high bytes may begin: the
  // low bytes' last ones may pass for high ones too.
  int64_t RunLength() const { return run_length_; }
  int64_t After() const { return after_; }

  // How many bytes from `at` on, up to `most`, may be the high bytes of
  // split pointers read `way` (a few in a row that may not: placeholders,
  // strings named again).
  int64_t Run(std::span<const uint8_t> data,
              const StringStarts& starts,
              const SplitWay& way,
              int64_t at,
              int64_t most) {
    const auto n = static_cast<int64_t>(data.size());
    int64_t run = 0;
    int64_t off = 0;
    for (int64_t r = at; r < n && r - at < most && off <= kMostBroken; ++r) {
      if (Ok(starts, way, at, n, data[static_cast<size_t>(r)])) {
        run = r - at + 1;
        off = 0;
      } else {
        ++off;
      }
    }
    return std::min(run + kMostBroken, most);
  }

 private:
  void Make(const StringStarts& starts, const SplitWay& split, int64_t at, int64_t n) {
    made_ = true;
    const Way way = split.At(at);
    // The bytes the way reads alike: a bank of the consoles' maps or of
    // the NES's, else the whole file.
    const int bits = script::FormOf(way.map.kind).bank_bits;
    int64_t bank = 0;
    if (split.own.bank > 0) {
      bank = split.own.bank;
    } else if (way.size == 2 && bits > 0) {
      bank = int64_t{1} << bits;
    }
    from_ = bank > 0 ? way.header + std::max<int64_t>(at - way.header, 0) / bank * bank : 0;
    to_ = bank > 0 ? from_ + bank : n;
    if (bank > 0 && at < way.header) {
      from_ = 0;
      to_ = way.header + bank;
    }
    const PointerTable t = way.At(at);
    // The map's way to an offset asked straight, as TargetOf would, without
    // the words of why a value names none.
    const script::MapForm& form = script::FormOf(t.map.kind);
    const script::MapPlace place = script::PlaceOf(t, 0, script::HeaderOf(t, n));
    const auto target = [&](int64_t value) -> std::optional<int64_t> {
      const int64_t offset = form.target(place, value);
      return offset >= 0 && offset < n ? std::optional(offset) : std::nullopt;
    };
    int64_t count = 0;
    const std::vector<int64_t>& list = starts.list();
    for (int64_t h = 0; h < 256; ++h) {
      bool ok = false;
      bool dense = false;
      // With 3 or 4 bytes, any bank byte (the top byte 0).
      const int64_t banks = way.size == 2 ? 1 : 256;
      for (int64_t bank_byte = 0; bank_byte < banks && !dense; ++bank_byte) {
        const int64_t value = bank_byte << 16 | h << 8;
        const std::optional<int64_t> first = target(value);
        const std::optional<int64_t> last = target(value | 0xFF);
        if (!first || !last || *last < *first) {
          continue;
        }
        ok = ok || way.size > 2 || starts.AnyWithin(*first, *last + 1);
        const auto from = std::lower_bound(list.begin(), list.end(), *first);
        dense = std::upper_bound(from, list.end(), *last) - from >= kDenseStarts;
      }
      dense_[static_cast<size_t>(h)] = dense;
      ok_[static_cast<size_t>(h)] = ok;
      count += dense_[static_cast<size_t>(h)] ? 1 : 0;
    }
    run_length_ = 0;
    after_ = kAfter;
    if (count > 0 && count < 256) {
      const double chance = static_cast<double>(count) / 256;
      run_length_ = std::max<int64_t>(3, StepsTo(chance, kChanceRuns / static_cast<double>(n)));
      after_ = std::min<int64_t>(kMostAfter, 1 + StepsTo(chance, kMissed));
    }
  }

  bool made_ = false;
  int64_t from_ = 0;
  int64_t to_ = 0;
  int64_t run_length_ = 0;
  int64_t after_ = kAfter;
  std::array<bool, 256> ok_{};
  std::array<bool, 256> dense_{};
};

// Runs in [from, to) of bytes that may all be high bytes of `way`, long
// enough that random bytes seldom make one, as climbs of that way: the
// high bytes of a table whose strings are in no order. A run goes on
// across a few bytes that may not be (placeholders), back as well.
void FindRuns(std::span<const uint8_t> data,
              const StringStarts& starts,
              const SplitWay& way,
              int64_t way_index,
              int64_t from,
              int64_t to,
              std::vector<Climb>& out) {
  const auto n = static_cast<int64_t>(data.size());
  const uint8_t* d = data.data();
  HighBytes highs;
  for (int64_t q = from; q < to && q < n;) {
    highs.Ok(starts, way, q, n, d[q]);  // made for q's bank
    const int64_t end = std::min({to, n, highs.To()});
    if (highs.RunLength() == 0) {
      q = end;
      continue;
    }
    // A run of `length` begins at q only if all of [q, q + length) may be
    // high bytes: the last that may not be says where one may begin next.
    const std::array<bool, 256>& ok = highs.Table();
    const int64_t length = highs.RunLength();
    bool found = false;
    while (q + length <= end) {
      int64_t k = q + length - 1;
      while (k >= q && ok[d[k]]) {
        --k;
      }
      if (k < q) {
        found = true;
        break;
      }
      q = k + 1;
    }
    if (!found) {
      q = end;
      continue;
    }
    {
      Climb c{.from = q,
              .to = q + length,
              .low = 0,
              .high = 255,
              .after = highs.After(),
              .way = way_index};
      // As far as the longest table's high bytes reach, and a little more:
      // text may make one run of a whole file.
      const int64_t last = std::min(n, c.from + kMostSplit + kMostAfter);
      for (int64_t r = c.to, off = 0; r < last && off <= kMostBroken; ++r) {
        if (highs.Dense(starts, way, r, n, d[r])) {
          c.to = r + 1;
          off = 0;
        } else {
          ++off;
        }
      }
      // Longer than any table: text or data, whose bytes pass for high ones.
      if (c.to < last) {
        out.push_back(c);
      }
      q = c.to;
    }
  }
}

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
  int64_t head = -1;        // a first value that names no string
  int64_t first_head = -1;  // that value, once the next has named a string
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
      // that names a place close before the next begins the table, and
      // may be named again.
      if (target == first_head) {
        continue;
      }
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
      first_head = head;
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
               bool own_banks,
               base::ThreadPool& pool,
               std::vector<Candidate>& all) {
  const auto n = static_cast<int64_t>(data.size());
  // The order of a split pointer's bytes is the arrays' order: one way
  // each size and map.
  std::vector<SplitWay> split_ways;
  for (const Way& way : ways) {
    // Longer linear ones as file offsets: the bases voted for are those of
    // tables one pointer after another, and each more way is tried at
    // every climb.
    const script::MapForm& form = script::FormOf(way.map.kind);
    if (!way.big_endian && form.searched &&
        (way.size == 2 || !form.name.empty() || way.map.base == 0 || !own_banks)) {
      split_ways.push_back({.way = way});
    }
  }
  // An NES game's split tables name strings of their own bank, whose base
  // no other table need vote for.
  if (own_banks && IsNes(data)) {
    for (const BankWindow& own : kNesWindows) {
      split_ways.push_back(
          {.way = {.size = 2, .big_endian = false, .map = {}, .header = kInesHeader}, .own = own});
    }
  }
  if (split_ways.empty()) {
    return;
  }
  const auto pieces = static_cast<size_t>((n + kPiece - 1) / kPiece);
  // Climbs, and runs of each way.
  std::vector<std::vector<Climb>> climbs(pieces * (1 + split_ways.size()));
  pool.For(
      climbs.size(),
      [&](size_t k) {
        const auto from = static_cast<int64_t>(k % pieces) * kPiece;
        const size_t task = k / pieces;
        if (task == 0) {
          FindClimbs(data, min_run, from, std::min(n, from + kPiece), climbs[k]);
        } else {
          FindRuns(data, starts, split_ways[task - 1], static_cast<int64_t>(task - 1), from,
                   std::min(n, from + kPiece), climbs[k]);
        }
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
              std::min({c.to - c.from + kMostBroken + c.after,
                        int64_t{128} * (c.high - c.low + 1) + 2 * kMostHeld, kMostSplit});
          for (size_t w = 0; w < split_ways.size(); ++w) {
            if (c.way >= 0 && static_cast<size_t>(c.way) != w) {
              continue;
            }
            const SplitWay& split = split_ways[w];
            const auto try_table = [&](const Way& way, int64_t high, int64_t count) {
              PointerTable t = way.At(high - count);
              t.count = count;
              t.split = true;
              if (t.offset < 0 || t.offset + count * way.size > n ||
                  (way.size > 2 && c.way < 0 && !BanksClimb(data, high + count, count))) {
                return;
              }
              if (const int64_t score = SplitScore(data, starts, t, min_run); score > 0) {
                // Named only where it is not the one found (an NES bank's
                // base holds the iNES header already).
                t.header.reset();
                found[task].push_back({.table = t, .score = score});
              }
            };
            const int64_t first = std::max<int64_t>(c.from - kBefore, 0);
            for (int64_t high = first; high <= c.from + c.after; ++high) {
              const int64_t most =
                  std::min(longest, highs[w].Run(data, starts, split, high, longest));
              const Way way = split.At(high);
              for (int64_t count = min_run; count <= most; ++count) {
                try_table(way, high, count);
              }
            }
            // A run's first bytes may be low bytes that pass for high ones,
            // many of them where most bytes do: its high bytes end where
            // it does, or a few bytes before.
            for (int64_t end = c.to - c.after - kMostBroken; c.way >= 0 && end <= c.to; ++end) {
              for (int64_t count = min_run; count <= std::min(kMostSplit, end - first); ++count) {
                if (end - count > c.from + c.after) {
                  try_table(split.At(end - count), end - count, count);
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
