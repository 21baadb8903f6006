#include "dictionary/chooser.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "dictionary/flat_map.h"

namespace tavro::dictionary {

// Pieces of min to max characters that the text holds at least twice,
// found a length at a time: a piece can be there twice only where the
// piece one character shorter is.
void Chooser::FindCandidates() {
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

}  // namespace tavro::dictionary
