#include "dictionary/dictionary.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "base/thread_pool.h"

namespace tavro::dictionary {

namespace {

constexpr int64_t kInfinite = int64_t{1} << 40;
// Rounds of exchange, and the candidates tried for each entry dropped.
constexpr int kRounds = 3;
constexpr size_t kTriedPerThread = 2;

uint64_t Mix(uint64_t x) {
  x ^= x >> 31;
  x *= 0x7FB5D329728EA185ULL;
  x ^= x >> 27;
  x *= 0x81DADEF4BC2DD44DULL;
  x ^= x >> 33;
  return x;
}

// An open-addressed map from 64-bit keys (never ~0) to 32-bit values, for
// the trie's edges and the counts of pieces: the standard map's nodes cost
// more than the work they index.
class FlatMap {
 public:
  static constexpr uint32_t kAbsent = ~uint32_t{0};

  explicit FlatMap(size_t expected = 16) {
    Grow(std::bit_ceil(std::max<size_t>(16, 2 * expected)));
  }

  uint32_t Find(uint64_t key) const {
    for (size_t at = Mix(key) & mask_;; at = (at + 1) & mask_) {
      if (keys_[at] == key) {
        return values_[at];
      }
      if (keys_[at] == kEmpty) {
        return kAbsent;
      }
    }
  }
  // The value of `key`, added as `value` if it was absent.
  uint32_t& Insert(uint64_t key, uint32_t value) {
    if (2 * (size_ + 1) > keys_.size()) {
      Grow(2 * keys_.size());
    }
    size_t at = Mix(key) & mask_;
    while (keys_[at] != key && keys_[at] != kEmpty) {
      at = (at + 1) & mask_;
    }
    if (keys_[at] == kEmpty) {
      keys_[at] = key;
      values_[at] = value;
      ++size_;
    }
    return values_[at];
  }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  void Grow(size_t slots) {
    std::vector<uint64_t> keys(slots, kEmpty);
    std::vector<uint32_t> values(slots, 0);
    const size_t mask = slots - 1;
    for (size_t k = 0; k < keys_.size(); ++k) {
      if (keys_[k] != kEmpty) {
        size_t at = Mix(keys_[k]) & mask;
        while (keys[at] != kEmpty) {
          at = (at + 1) & mask;
        }
        keys[at] = keys_[k];
        values[at] = values_[k];
      }
    }
    keys_ = std::move(keys);
    values_ = std::move(values);
    mask_ = mask;
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> values_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

// The pieces that spell text, old and new, by their characters. Every
// candidate has its node from the start; a walk goes no deeper than the
// pieces that spell (old ones, and new ones chosen) reach.
class Trie {
 public:
  Trie() : nodes_(1) {}

  uint32_t Add(std::u32string_view text) {
    uint32_t node = 0;
    for (const char32_t c : text) {
      const auto next = static_cast<uint32_t>(nodes_.size());
      const uint32_t child = edges_.Insert(Edge(node, c), next);
      if (child == next) {
        nodes_.push_back({.parent = node});
      }
      node = child;
    }
    return node;
  }
  void SetOldCost(uint32_t node, int64_t cost) {
    if (nodes_[node].old_cost == kInfinite && !nodes_[node].is_new) {
      Live(node, +1);
    }
    nodes_[node].old_cost = std::min(nodes_[node].old_cost, cost);
  }
  void SetNew(uint32_t node, bool on) {
    Node& n = nodes_[node];
    if (n.is_new != on && n.old_cost == kInfinite) {
      Live(node, on ? +1 : -1);
    }
    n.is_new = on;
  }
  // 0, the root, for none, or for a child below which nothing spells.
  uint32_t Child(uint32_t node, char32_t c) const {
    const uint32_t child = edges_.Find(Edge(node, c));
    return child == FlatMap::kAbsent || nodes_[child].live == 0 ? 0 : child;
  }
  int64_t Cost(uint32_t node) const { return nodes_[node].is_new ? 1 : nodes_[node].old_cost; }

 private:
  struct Node {
    uint32_t parent = 0;
    int32_t live = 0;  // the nodes that spell, this one and those below
    int64_t old_cost = kInfinite;
    bool is_new = false;
  };
  void Live(uint32_t node, int32_t change) {
    for (;; node = nodes_[node].parent) {
      nodes_[node].live += change;
      if (node == 0) {
        break;
      }
    }
  }
  static uint64_t Edge(uint32_t node, char32_t c) { return uint64_t{node} << 32 | c; }
  std::vector<Node> nodes_;
  FlatMap edges_;
};

// The bytes of the shortest spelling of `s` through the trie's pieces, each
// suffix's in `best` (n + 1 places, the last 0). A character no piece
// spells costs a byte: the caller keeps such characters out of segments.
int64_t SpellingCost(std::u32string_view s, const Trie& trie, std::span<int32_t> best) {
  const size_t n = s.size();
  best[n] = 0;
  for (size_t i = n; i-- > 0;) {
    int64_t b = kInfinite;
    uint32_t node = 0;
    for (size_t j = i; j < n; ++j) {
      node = trie.Child(node, s[j]);
      if (node == 0) {
        break;
      }
      if (const int64_t c = trie.Cost(node); c < kInfinite) {
        b = std::min(b, c + best[j + 1]);
      }
    }
    best[i] = static_cast<int32_t>(b < kInfinite ? b : 1 + best[i + 1]);
  }
  return best[0];
}

int64_t SpellingCost(std::u32string_view s, const Trie& trie, std::vector<int32_t>& best) {
  best.resize(s.size() + 1);
  return SpellingCost(s, trie, std::span(best));
}

// What a new piece of `length` characters at `places` (ascending) saves in
// the segment `s`, whose suffixes cost `best` as the trie spells. Only the
// suffixes from the last place down are spelled again, and only until they
// cost the same amount less for as many places as the longest piece reaches
// (`reach`): below that the spelling goes on as before.
int64_t LocalGain(std::u32string_view s,
                  std::span<const int32_t> best,
                  std::span<const uint32_t> places,
                  size_t length,
                  size_t reach,
                  const Trie& trie,
                  std::vector<int32_t>& again) {
  const size_t n = s.size();
  const size_t last = places.back();
  again.resize(last + 1);
  const auto value = [&](size_t k) -> int64_t { return k > last ? best[k] : again[k]; };
  size_t next_place = places.size();  // places[next_place - 1] is the next one down
  int64_t less = -1;
  size_t run = 0;
  for (size_t i = last + 1; i-- > 0;) {
    int64_t b = kInfinite;
    uint32_t node = 0;
    for (size_t j = i; j < n; ++j) {
      node = trie.Child(node, s[j]);
      if (node == 0) {
        break;
      }
      if (const int64_t c = trie.Cost(node); c < kInfinite) {
        b = std::min(b, c + value(j + 1));
      }
    }
    const bool at_place = next_place > 0 && places[next_place - 1] == i;
    if (at_place) {
      b = std::min(b, 1 + value(i + length));
      --next_place;
    }
    again[i] = static_cast<int32_t>(b < kInfinite ? b : 1 + value(i + 1));
    if (next_place == 0) {
      const int64_t d = best[i] - again[i];
      run = d == less ? run + 1 : 1;
      less = d;
      if (run >= reach) {
        return d;
      }
    }
  }
  return best[0] - again[0];
}

struct Candidate {
  std::u32string text;
  int64_t count = 0;     // occurrences, by the segments' weights
  int64_t old_cost = 0;  // its bytes through the old entries
  // Where it stands, in order: the place of its first character among all
  // the segments' (Chooser::start_), half the memory of a pair of indexes.
  std::vector<uint32_t> places;
  uint32_t node = 0;
  int64_t bound = 0;   // its saving when last counted (at first, an estimate)
  int64_t stamp = -1;  // the choice it was counted under
  bool chosen = false;
};

// The trie of the table's own entries, each at its shortest key's bytes.
Trie OldTrie(std::span<const OldEntry> old_entries) {
  Trie trie;
  for (const OldEntry& entry : old_entries) {
    if (!entry.text.empty()) {
      trie.SetOldCost(trie.Add(entry.text), entry.cost);
    }
  }
  return trie;
}

class Chooser {
 public:
  Chooser(std::span<const Segment> segments,
          std::span<const OldEntry> old_entries,
          const Options& options,
          const base::Progress& progress)
      : segments_(segments), options_(options), progress_(progress), trie_(OldTrie(old_entries)) {
    for (const OldEntry& entry : old_entries) {
      reach_ = std::max(reach_, entry.text.size());
    }
    reach_ = std::max(reach_, options_.max_length);
    start_.resize(segments_.size() + 1);
    for (size_t s = 0; s < segments_.size(); ++s) {
      start_[s + 1] = start_[s] + segments_[s].chars.size() + 1;
    }
    if (start_.back() > std::numeric_limits<uint32_t>::max()) {
      throw std::length_error("the text is too long to choose a dictionary from (4 Gi characters)");
    }
    FindCandidates();
    suffix_.resize(start_.back());
    SpellAll();
    old_total_ = total_;
  }

  Plan Run() {
    Plan plan;
    plan.old_size = old_total_;
    std::vector<uint32_t> pairs = GreedyPairs();
    plan.greedy_pairs_size = TotalWith(pairs);
    for (const uint32_t c : pairs) {
      plan.greedy_pairs.push_back({.text = candidates_[c].text});
    }
    LazyGreedy();
    if (plan.greedy_pairs_size < total_) {
      Reset(pairs);
    }
    Exchange();
    plan.new_size = total_;
    plan.entries = Saves();
    return plan;
  }

 private:
  // Pieces of min to max characters that the text holds at least twice,
  // found a length at a time: a piece can be there twice only where the
  // piece one character shorter is.
  void FindCandidates() {
    struct Count {
      int64_t count = 0;
      uint32_t segment = 0;
      uint32_t at = 0;
    };
    const uint64_t base = 0x100000001B3ULL;
    std::vector<std::vector<uint64_t>> prefix(segments_.size());
    for (size_t s = 0; s < segments_.size(); ++s) {
      const std::u32string& chars = segments_[s].chars;
      prefix[s].resize(chars.size() + 1, 0);
      for (size_t i = 0; i < chars.size(); ++i) {
        prefix[s][i + 1] = prefix[s][i] * base + chars[i] + 1;
      }
    }
    std::vector<uint64_t> power(options_.max_length + 1, 1);
    for (size_t l = 1; l < power.size(); ++l) {
      power[l] = power[l - 1] * base;
    }
    const auto key = [&](size_t s, size_t i, size_t length) {
      return Mix((prefix[s][i + length] - prefix[s][i] * power[length]) ^ (length << 56)) >> 1;
    };
    FlatMap previous;  // the frequent pieces one character shorter
    std::vector<Count> counts;
    struct Kept {
      int64_t potential;
      int64_t count;
      int64_t cost;
      uint32_t segment;
      uint32_t at;
      uint32_t length;
    };
    std::vector<Kept> kept;
    std::vector<int32_t> best;
    for (size_t length = 1; length <= options_.max_length; ++length) {
      FlatMap index;
      counts.clear();
      for (size_t s = 0; s < segments_.size(); ++s) {
        const size_t n = segments_[s].chars.size();
        for (size_t i = 0; i + length <= n; ++i) {
          if (length > 1 && (previous.Find(key(s, i, length - 1)) == FlatMap::kAbsent ||
                             previous.Find(key(s, i + 1, length - 1)) == FlatMap::kAbsent)) {
            continue;
          }
          const auto next = static_cast<uint32_t>(counts.size());
          const uint32_t c = index.Insert(key(s, i, length), next);
          if (c == next) {
            counts.push_back({.segment = static_cast<uint32_t>(s), .at = static_cast<uint32_t>(i)});
          }
          counts[c].count += segments_[s].weight;
        }
      }
      FlatMap frequent;
      Trie old_only;  // a piece's cost alone: the old entries
      for (const Count& c : counts) {
        if (c.count < 2) {
          continue;
        }
        frequent.Insert(key(c.segment, c.at, length), 0);
        if (length < options_.min_length) {
          continue;
        }
        const std::u32string_view text =
            std::u32string_view(segments_[c.segment].chars).substr(c.at, length);
        const int64_t cost = SpellingCost(text, trie_, best);
        if (cost > 1) {
          kept.push_back({.potential = c.count * (cost - 1),
                          .count = c.count,
                          .cost = cost,
                          .segment = c.segment,
                          .at = c.at,
                          .length = static_cast<uint32_t>(length)});
        }
      }
      previous = std::move(frequent);
    }
    // The most promising, enough to choose from many times over, and the
    // most frequent pairs, which the usual method picks from.
    const size_t keep = std::clamp<size_t>(32 * options_.codes, 1024, 8192);
    if (kept.size() > keep) {
      const auto by_count = [](const Kept& a, const Kept& b) {
        return (a.length == 2) != (b.length == 2) ? a.length == 2 : a.count > b.count;
      };
      const auto pairs_kept =
          static_cast<std::ptrdiff_t>(std::min<size_t>(4 * options_.codes, kept.size()));
      std::partial_sort(kept.begin(), kept.begin() + pairs_kept, kept.end(), by_count);
      const auto first = kept.begin() + pairs_kept;
      if (static_cast<size_t>(pairs_kept) < keep) {
        const auto rest = static_cast<std::ptrdiff_t>(keep) - pairs_kept;
        std::nth_element(first, first + std::min(rest, kept.end() - first), kept.end(),
                         [](const Kept& a, const Kept& b) { return a.potential > b.potential; });
        kept.resize(keep);
      } else {
        kept.resize(static_cast<size_t>(pairs_kept));
      }
    }
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
      return a.potential != b.potential
                 ? a.potential > b.potential
                 : std::tie(a.length, a.segment, a.at) < std::tie(b.length, b.segment, b.at);
    });
    FlatMap by_key(kept.size());
    for (const Kept& k : kept) {
      Candidate c;
      c.text = segments_[k.segment].chars.substr(k.at, k.length);
      c.bound = k.potential;
      c.old_cost = k.cost;
      c.node = trie_.Add(c.text);
      by_key.Insert(key(k.segment, k.at, k.length), static_cast<uint32_t>(candidates_.size()));
      candidates_.push_back(std::move(c));
    }
    for (size_t s = 0; s < segments_.size(); ++s) {
      const size_t n = segments_[s].chars.size();
      for (size_t i = 0; i < n; ++i) {
        for (size_t length = options_.min_length; length <= options_.max_length && i + length <= n;
             ++length) {
          const uint32_t c = by_key.Find(key(s, i, length));
          if (c != FlatMap::kAbsent) {
            candidates_[c].places.push_back(static_cast<uint32_t>(start_[s] + i));
          }
        }
      }
    }
  }

  std::span<int32_t> Suffixes(size_t s) {
    return std::span(suffix_).subspan(start_[s], start_[s + 1] - start_[s]);
  }
  std::span<const int32_t> Suffixes(size_t s) const {
    return std::span(suffix_).subspan(start_[s], start_[s + 1] - start_[s]);
  }
  int64_t Cost(size_t s) const { return suffix_[start_[s]]; }

  // Spells every segment again.
  void SpellAll() {
    pool_.For(segments_.size(),
              [&](size_t s) { SpellingCost(segments_[s].chars, trie_, Suffixes(s)); });
    total_ = 0;
    for (size_t s = 0; s < segments_.size(); ++s) {
      total_ += Cost(s) * segments_[s].weight;
    }
  }

  // The segment that holds the place `at`.
  uint32_t SegmentOf(uint32_t at) const {
    return static_cast<uint32_t>(std::upper_bound(start_.begin(), start_.end(), at) -
                                 start_.begin() - 1);
  }

  // Calls visit(segment, its places [from, to) in c.places) for each
  // segment the candidate is in.
  template <typename Visit>
  void ForEachRun(const Candidate& c, Visit&& visit) const {
    for (size_t k = 0; k < c.places.size();) {
      const uint32_t s = SegmentOf(c.places[k]);
      const size_t from = k;
      while (k < c.places.size() && c.places[k] < start_[s + 1]) {
        ++k;
      }
      visit(s, from, k);
    }
  }

  // Calls visit(segment, places in it, counted from its first character)
  // for each segment the candidate is in.
  template <typename Visit>
  void ForEachSegment(const Candidate& c, Visit&& visit) const {
    thread_local std::vector<uint32_t> places;
    ForEachRun(c, [&](uint32_t s, size_t from, size_t to) {
      places.clear();
      for (size_t k = from; k < to; ++k) {
        places.push_back(static_cast<uint32_t>(c.places[k] - start_[s]));
      }
      visit(s, std::span<const uint32_t>(places));
    });
  }

  // Spells segment s again after a piece whose places there run from
  // `first` to `last` came or went: the suffixes after `last` are as they
  // were, and below `first` they change by the same amount once that holds
  // for as many places as the longest piece reaches.
  void Respell(size_t s, size_t first, size_t last) {
    const std::u32string& chars = segments_[s].chars;
    const std::span<int32_t> best = Suffixes(s);
    const size_t n = chars.size();
    int64_t change = 0;
    size_t run = 0;
    for (size_t i = last + 1; i-- > 0;) {
      int64_t b = kInfinite;
      uint32_t node = 0;
      for (size_t j = i; j < n; ++j) {
        node = trie_.Child(node, chars[j]);
        if (node == 0) {
          break;
        }
        if (const int64_t c = trie_.Cost(node); c < kInfinite) {
          b = std::min(b, c + best[j + 1]);
        }
      }
      b = b < kInfinite ? b : 1 + best[i + 1];
      if (i < first) {
        const int64_t d = b - best[i];
        run = d == change ? run + 1 : 1;
        change = d;
        if (run >= reach_) {
          for (size_t k = 0; k <= i; ++k) {
            best[k] += static_cast<int32_t>(d);
          }
          return;
        }
      }
      best[i] = static_cast<int32_t>(b);
    }
  }

  // What the candidate saves, the chosen entries as they are.
  int64_t Gain(const Candidate& c) const {
    thread_local std::vector<int32_t> again;
    int64_t gain = 0;
    ForEachSegment(c, [&](uint32_t s, std::span<const uint32_t> places) {
      gain +=
          LocalGain(segments_[s].chars, Suffixes(s), places, c.text.size(), reach_, trie_, again) *
          segments_[s].weight;
    });
    return gain;
  }
  void Count(std::span<const uint32_t> which) {
    pool_.For(
        which.size(),
        [&](size_t k) {
          Candidate& c = candidates_[which[k]];
          c.bound = Gain(c);
          c.stamp = version_;
        },
        2);
  }
  // Takes the candidate in or out, and spells its segments again.
  void Set(uint32_t index, bool on) {
    Candidate& c = candidates_[index];
    c.chosen = on;
    trie_.SetNew(c.node, on);
    ++version_;
    struct Run {
      uint32_t segment;
      size_t first;  // its first and last place, counted in the segment
      size_t last;
    };
    std::vector<Run> runs;
    ForEachRun(c, [&](uint32_t seg, size_t from, size_t to) {
      runs.push_back({seg, c.places[from] - start_[seg], c.places[to - 1] - start_[seg]});
    });
    std::vector<int64_t> change(runs.size());
    pool_.For(runs.size(), [&](size_t r) {
      const uint32_t seg = runs[r].segment;
      const int64_t before = Cost(seg);
      Respell(seg, runs[r].first, runs[r].last);
      change[r] = (Cost(seg) - before) * segments_[seg].weight;
    });
    total_ += std::accumulate(change.begin(), change.end(), int64_t{0});
  }
  size_t chosen() const {
    return static_cast<size_t>(std::count_if(candidates_.begin(), candidates_.end(),
                                             [](const Candidate& c) { return c.chosen; }));
  }
  void Tell() {
    ++steps_;
    if (!base::GoOn(progress_, steps_, static_cast<int64_t>(options_.codes) * (1 + kRounds))) {
      throw std::runtime_error("stopped");
    }
  }

  // At each step the candidate whose saving, counted again, is largest;
  // savings counted before are taken as bounds (a piece saves less once
  // others are chosen), so that few are counted again.
  void LazyGreedy() {
    const auto less = [&](uint32_t a, uint32_t b) {
      return candidates_[a].bound != candidates_[b].bound
                 ? candidates_[a].bound < candidates_[b].bound
                 : a > b;
    };
    std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(less)> queue(less);
    for (uint32_t c = 0; c < candidates_.size(); ++c) {
      queue.push(c);
    }
    const size_t batch = pool_.threads();
    std::vector<uint32_t> stale;
    while (chosen() < options_.codes && !queue.empty()) {
      const uint32_t top = queue.top();
      if (candidates_[top].stamp == version_) {
        queue.pop();
        if (candidates_[top].bound <= 0) {
          break;
        }
        Set(top, true);
        Tell();
        continue;
      }
      stale.clear();
      while (!queue.empty() && stale.size() < batch && candidates_[queue.top()].stamp != version_) {
        stale.push_back(queue.top());
        queue.pop();
      }
      Count(stale);
      for (const uint32_t c : stale) {
        queue.push(c);
      }
    }
  }

  // The usual method: the pair of characters found most often, counted
  // again after each pick, its places taken left to right.
  // The pairs are counted once; after each pick only the segments that
  // hold the pair picked are counted again, their old pairs taken off and
  // their new ones (fewer: a joined pair pairs with nothing) put on.
  std::vector<uint32_t> GreedyPairs() {
    std::vector<uint32_t> picked;
    if (options_.min_length > 2 || options_.max_length < 2) {
      return picked;
    }
    constexpr char32_t kJoined = ~char32_t{0};
    const auto pair_of = [](char32_t a, char32_t b) { return uint64_t{a} << 32 | b; };
    // Each pair's count, and the candidate it is (or none).
    FlatMap index;
    std::vector<int64_t> counts;
    std::vector<uint64_t> pairs;
    std::vector<int64_t> candidate_of;
    std::vector<std::u32string> texts;
    texts.reserve(segments_.size());
    for (const Segment& s : segments_) {
      texts.push_back(s.chars);
      for (size_t i = 0; i + 1 < s.chars.size(); ++i) {
        const uint64_t pair = pair_of(s.chars[i], s.chars[i + 1]);
        const auto next = static_cast<uint32_t>(counts.size());
        const uint32_t k = index.Insert(pair, next);
        if (k == next) {
          counts.push_back(0);
          pairs.push_back(pair);
        }
        counts[k] += s.weight;
      }
    }
    candidate_of.assign(counts.size(), -1);
    for (uint32_t c = 0; c < candidates_.size(); ++c) {
      const std::u32string& text = candidates_[c].text;
      if (text.size() == 2) {
        const uint32_t k = index.Find(pair_of(text[0], text[1]));
        if (k != FlatMap::kAbsent) {
          candidate_of[k] = c;
        }
      }
    }
    // What each share of the segments takes off each count and puts on.
    const size_t shares = std::min(texts.size(), 4 * pool_.threads());
    std::vector<std::vector<int64_t>> changes(shares);
    while (picked.size() < options_.codes) {
      size_t best = counts.size();
      for (size_t k = 0; k < counts.size(); ++k) {
        if (candidate_of[k] < 0) {
          continue;  // not a candidate (it saves nothing), or taken
        }
        if (best == counts.size() || counts[k] > counts[best] ||
            (counts[k] == counts[best] && pairs[k] < pairs[best])) {
          best = k;
        }
      }
      if (best == counts.size() || counts[best] < 2) {
        break;
      }
      const auto a = static_cast<char32_t>(pairs[best] >> 32);
      const auto b = static_cast<char32_t>(pairs[best]);
      picked.push_back(static_cast<uint32_t>(candidate_of[best]));
      candidate_of[best] = -1;
      pool_.For(
          shares,
          [&](size_t share) {
            std::vector<int64_t>& change = changes[share];
            change.assign(counts.size(), 0);
            const auto count = [&](const std::u32string& t, int64_t weight) {
              for (size_t i = 0; i + 1 < t.size(); ++i) {
                if (t[i] != kJoined && t[i + 1] != kJoined) {
                  change[index.Find(pair_of(t[i], t[i + 1]))] += weight;
                }
              }
            };
            for (size_t s = texts.size() * share / shares; s < texts.size() * (share + 1) / shares;
                 ++s) {
              std::u32string& t = texts[s];
              bool holds = false;
              for (size_t i = 0; i + 1 < t.size() && !holds; ++i) {
                holds = t[i] == a && t[i + 1] == b;
              }
              if (!holds) {
                continue;
              }
              count(t, -segments_[s].weight);
              size_t out = 0;
              for (size_t i = 0; i < t.size(); ++i) {
                if (i + 1 < t.size() && t[i] == a && t[i + 1] == b) {
                  t[out++] = kJoined;
                  ++i;
                } else {
                  t[out++] = t[i];
                }
              }
              t.resize(out);
              count(t, segments_[s].weight);
            }
          },
          1);
      for (const std::vector<int64_t>& change : changes) {
        for (size_t k = 0; k < change.size(); ++k) {
          counts[k] += change[k];
        }
      }
    }
    return picked;
  }

  // The segments' bytes with `entries` chosen and no others; the choice is
  // left as it was.
  int64_t TotalWith(std::span<const uint32_t> entries) {
    Trie& trie = trie_;
    std::vector<uint32_t> before;
    for (uint32_t c = 0; c < candidates_.size(); ++c) {
      if (candidates_[c].chosen) {
        before.push_back(c);
        trie.SetNew(candidates_[c].node, false);
      }
    }
    for (const uint32_t c : entries) {
      trie.SetNew(candidates_[c].node, true);
    }
    std::vector<int64_t> totals(segments_.size());
    pool_.For(segments_.size(), [&](size_t s) {
      thread_local std::vector<int32_t> best;
      totals[s] = SpellingCost(segments_[s].chars, trie, best) * segments_[s].weight;
    });
    for (const uint32_t c : entries) {
      trie.SetNew(candidates_[c].node, false);
    }
    for (const uint32_t c : before) {
      trie.SetNew(candidates_[c].node, true);
    }
    return std::accumulate(totals.begin(), totals.end(), int64_t{0});
  }

  // Makes `entries` the choice.
  void Reset(std::span<const uint32_t> entries) {
    for (Candidate& c : candidates_) {
      c.chosen = false;
      trie_.SetNew(c.node, false);
    }
    for (const uint32_t c : entries) {
      candidates_[c].chosen = true;
      trie_.SetNew(candidates_[c].node, true);
    }
    ++version_;
    SpellAll();
  }

  // Each entry in turn is dropped, and the candidates that promise most
  // under the others are counted; the best takes its place when it saves
  // more than the entry did. Until a round changes nothing.
  void Exchange() {
    const size_t tried = kTriedPerThread * pool_.threads();
    for (int round = 0; round < kRounds; ++round) {
      bool changed = false;
      std::vector<uint32_t> entries;
      for (uint32_t c = 0; c < candidates_.size(); ++c) {
        if (candidates_[c].chosen) {
          entries.push_back(c);
        }
      }
      for (const uint32_t e : entries) {
        const int64_t before = total_;
        Set(e, false);
        const int64_t loss = total_ - before;
        candidates_[e].bound = loss;
        candidates_[e].stamp = version_;
        std::vector<uint32_t> open;
        for (uint32_t c = 0; c < candidates_.size(); ++c) {
          if (!candidates_[c].chosen && c != e) {
            open.push_back(c);
          }
        }
        const auto promise = [&](uint32_t a, uint32_t b) {
          return candidates_[a].bound != candidates_[b].bound
                     ? candidates_[a].bound > candidates_[b].bound
                     : a < b;
        };
        const size_t n = std::min(tried, open.size());
        std::partial_sort(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(n), open.end(),
                          promise);
        open.resize(n);
        Count(open);
        uint32_t best = e;
        for (const uint32_t c : open) {
          if (candidates_[c].bound > candidates_[best].bound) {
            best = c;
          }
        }
        Set(best, true);
        changed = changed || best != e;
        Tell();
      }
      if (!changed) {
        break;
      }
    }
  }

  // The chosen entries, each with what dropping it alone would cost.
  std::vector<Choice> Saves() {
    std::vector<Choice> out;
    for (uint32_t c = 0; c < candidates_.size(); ++c) {
      if (!candidates_[c].chosen) {
        continue;
      }
      const int64_t before = total_;
      Set(c, false);
      out.push_back({.text = candidates_[c].text, .saves = total_ - before});
      Set(c, true);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Choice& a, const Choice& b) { return a.saves > b.saves; });
    return out;
  }

  std::span<const Segment> segments_;
  Options options_;
  const base::Progress& progress_;
  Trie trie_;
  std::vector<Candidate> candidates_;
  // Each segment's suffixes' bytes, the choice as it is: segment s's from
  // start_[s], its whole cost first.
  std::vector<size_t> start_;
  // (int32_t: a segment is at most 1024 characters, so its cost fits.)
  std::vector<int32_t> suffix_;
  size_t reach_ = 1;  // the longest piece, old or new
  base::ThreadPool pool_;
  int64_t total_ = 0;
  int64_t old_total_ = 0;
  int64_t version_ = 0;
  int64_t steps_ = 0;
};

}  // namespace

Plan Choose(std::span<const Segment> segments,
            std::span<const OldEntry> old_entries,
            const Options& options,
            const base::Progress& progress) {
  if (options.codes == 0 || options.min_length < 1 || options.max_length < options.min_length) {
    Plan plan;
    std::vector<int32_t> best;
    const Trie trie = OldTrie(old_entries);
    for (const Segment& s : segments) {
      plan.old_size += SpellingCost(s.chars, trie, best) * s.weight;
    }
    plan.new_size = plan.greedy_pairs_size = plan.old_size;
    return plan;
  }
  return Chooser(segments, old_entries, options, progress).Run();
}

}  // namespace tavro::dictionary
