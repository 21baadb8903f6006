#include "dictionary/chooser.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace tavro::dictionary {

Chooser::Chooser(std::span<const Segment> segments,
                 std::span<const OldEntry> old_entries,
                 const Options& options,
                 const base::Progress& progress,
                 base::ThreadPool& pool)
    : segments_(segments),
      options_(options),
      progress_(progress),
      trie_(OldTrie(old_entries)),
      pool_(pool) {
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

Plan Chooser::Run() {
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

// Spells every segment again.
void Chooser::SpellAll() {
  pool_.For(segments_.size(),
            [&](size_t s) { SpellingCost(segments_[s].chars, trie_, Suffixes(s)); });
  total_ = 0;
  for (size_t s = 0; s < segments_.size(); ++s) {
    total_ += Cost(s) * segments_[s].weight;
  }
}

// The segment that holds the place `at`.
uint32_t Chooser::SegmentOf(uint32_t at) const {
  return static_cast<uint32_t>(std::upper_bound(start_.begin(), start_.end(), at) - start_.begin() -
                               1);
}

// Spells segment s again after a piece whose places there run from
// `first` to `last` came or went: the suffixes after `last` are as they
// were, and below `first` they change by the same amount once that holds
// for as many places as the longest piece reaches.
void Chooser::Respell(size_t s, size_t first, size_t last) {
  const std::u32string& chars = segments_[s].chars;
  const std::span<int32_t> best = Suffixes(s);
  int64_t change = 0;
  size_t run = 0;
  const auto rest = [&](size_t k) -> int64_t { return best[k]; };
  for (size_t i = last + 1; i-- > 0;) {
    const int64_t b = CheapestAt(chars, i, trie_, rest);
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
int64_t Chooser::Gain(const Candidate& c) const {
  thread_local std::vector<int32_t> again;
  int64_t gain = 0;
  ForEachSegment(c, [&](uint32_t s, std::span<const uint32_t> places) {
    gain +=
        LocalGain(segments_[s].chars, Suffixes(s), places, c.text.size(), reach_, trie_, again) *
        segments_[s].weight;
  });
  return gain;
}

void Chooser::Count(std::span<const uint32_t> which) {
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
void Chooser::Set(uint32_t index, bool on) {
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

size_t Chooser::chosen() const {
  return static_cast<size_t>(std::count_if(candidates_.begin(), candidates_.end(),
                                           [](const Candidate& c) { return c.chosen; }));
}

void Chooser::Tell() {
  ++steps_;
  if (!base::GoOn(progress_, steps_, static_cast<int64_t>(options_.codes) * (1 + kRounds))) {
    throw std::runtime_error("stopped");
  }
}

// The segments' bytes with `entries` chosen and no others; the choice is
// left as it was.
int64_t Chooser::TotalWith(std::span<const uint32_t> entries) {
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
void Chooser::Reset(std::span<const uint32_t> entries) {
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

// The chosen entries, each with what dropping it alone would cost.
std::vector<Choice> Chooser::Saves() {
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

}  // namespace tavro::dictionary
