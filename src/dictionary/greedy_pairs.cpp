#include "dictionary/chooser.h"

#include <algorithm>
#include <string>

#include "dictionary/flat_map.h"

namespace tavro::dictionary {

// The usual method: the pair of characters found most often, counted
// again after each pick, its places taken left to right.
// The pairs are counted once; after each pick only the segments that
// hold the pair picked are counted again, their old pairs taken off and
// their new ones (fewer: a joined pair pairs with nothing) put on.
std::vector<uint32_t> Chooser::GreedyPairs() {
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

}  // namespace tavro::dictionary
