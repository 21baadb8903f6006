#include "dictionary/spelling.h"

namespace tavro::dictionary {

Trie OldTrie(std::span<const OldEntry> old_entries) {
  Trie trie;
  for (const OldEntry& entry : old_entries) {
    if (!entry.text.empty()) {
      trie.SetOldCost(trie.Add(entry.text), entry.cost);
    }
  }
  return trie;
}

int64_t SpellingCost(std::u32string_view s, const Trie& trie, std::span<int32_t> best) {
  const size_t n = s.size();
  best[n] = 0;
  const auto rest = [&](size_t k) -> int64_t { return best[k]; };
  for (size_t i = n; i-- > 0;) {
    best[i] = static_cast<int32_t>(CheapestAt(s, i, trie, rest));
  }
  return best[0];
}

int64_t SpellingCost(std::u32string_view s, const Trie& trie, std::vector<int32_t>& best) {
  best.resize(s.size() + 1);
  return SpellingCost(s, trie, std::span(best));
}

int64_t LocalGain(std::u32string_view s,
                  std::span<const int32_t> best,
                  std::span<const uint32_t> places,
                  size_t length,
                  size_t reach,
                  const Trie& trie,
                  std::vector<int32_t>& again) {
  const size_t last = places.back();
  again.resize(last + 1);
  const auto value = [&](size_t k) -> int64_t { return k > last ? best[k] : again[k]; };
  size_t next_place = places.size();  // places[next_place - 1] is the next one down
  int64_t less = -1;
  size_t run = 0;
  for (size_t i = last + 1; i-- > 0;) {
    const bool at_place = next_place > 0 && places[next_place - 1] == i;
    if (at_place) {
      --next_place;
    }
    again[i] = static_cast<int32_t>(
        CheapestAt(s, i, trie, value, at_place ? 1 + value(i + length) : kInfinite));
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

}  // namespace tavro::dictionary
