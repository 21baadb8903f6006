#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/progress.h"
#include "base/thread_pool.h"
#include "dictionary/dictionary.h"
#include "dictionary/spelling.h"

namespace tavro::dictionary {

// Rounds of exchange, and the candidates tried for each entry dropped.
constexpr int kRounds = 3;
constexpr size_t kTried = 32;
// The stale candidates the lazy greedy counts again at once. Fixed, not the
// machine's threads, so that one script gives one dictionary everywhere.
constexpr size_t kRecountBatch = 16;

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

// The choice of a dictionary, as Choose makes it: the candidates
// (candidates.cpp), each segment spelled through the old entries and the
// chosen ones (chooser.cpp), and the three ways of choosing: the lazy
// greedy (greedy.cpp), the usual greedy pairs (greedy_pairs.cpp) and
// exchange (exchange.cpp).
class Chooser {
 public:
  Chooser(std::span<const Segment> segments,
          std::span<const OldEntry> old_entries,
          const Options& options,
          const base::Progress& progress,
          base::ThreadPool& pool);

  // The pairs, then the lazy greedy, the better of the two improved by
  // exchange.
  Plan Run();

 private:
  void FindCandidates();
  void LazyGreedy();
  std::vector<uint32_t> GreedyPairs();
  void Exchange();

  std::span<int32_t> Suffixes(size_t s) {
    return std::span(suffix_).subspan(start_[s], start_[s + 1] - start_[s]);
  }
  std::span<const int32_t> Suffixes(size_t s) const {
    return std::span(suffix_).subspan(start_[s], start_[s + 1] - start_[s]);
  }
  int64_t Cost(size_t s) const { return suffix_[start_[s]]; }
  // The order both ways of choosing try candidates in: the larger saving
  // last counted first, the earlier candidate on a tie, so that one script
  // gives one dictionary.
  bool PromisesMore(uint32_t a, uint32_t b) const {
    return candidates_[a].bound != candidates_[b].bound
               ? candidates_[a].bound > candidates_[b].bound
               : a < b;
  }
  void SpellAll();
  uint32_t SegmentOf(uint32_t at) const;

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

  void Respell(size_t s, size_t first, size_t last);
  int64_t Gain(const Candidate& c) const;
  void Count(std::span<const uint32_t> which);
  void Set(uint32_t index, bool on);
  size_t chosen() const;
  void Tell();
  int64_t TotalWith(std::span<const uint32_t> entries);
  void Reset(std::span<const uint32_t> entries);
  std::vector<Choice> Saves();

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
  base::ThreadPool& pool_;
  int64_t total_ = 0;
  int64_t old_total_ = 0;
  int64_t version_ = 0;
  int64_t steps_ = 0;
};

}  // namespace tavro::dictionary
