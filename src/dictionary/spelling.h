#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/flat_map.h"

namespace tavro::dictionary {

// More bytes than any spelling takes: no piece spells it.
constexpr int64_t kInfinite = int64_t{1} << 40;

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

// The trie of the table's own entries, each at its shortest key's bytes.
Trie OldTrie(std::span<const OldEntry> old_entries);

// The one step of every shortest spelling: the bytes of the cheapest
// spelling of s from `i` on, where `rest(k)` is what the suffix from k costs
// (k > i). A piece through the trie, or `also` (a new piece at i, kInfinite
// for none), and then its rest; a character no piece spells costs a byte.
template <typename Rest>
int64_t CheapestAt(std::u32string_view s,
                   size_t i,
                   const Trie& trie,
                   const Rest& rest,
                   int64_t also = kInfinite) {
  int64_t b = also;
  uint32_t node = 0;
  for (size_t j = i; j < s.size(); ++j) {
    node = trie.Child(node, s[j]);
    if (node == 0) {
      break;
    }
    if (const int64_t c = trie.Cost(node); c < kInfinite) {
      b = std::min(b, c + rest(j + 1));
    }
  }
  return b < kInfinite ? b : 1 + rest(i + 1);
}

// The bytes of the shortest spelling of `s` through the trie's pieces, each
// suffix's in `best` (n + 1 places, the last 0). The caller keeps
// characters no piece spells out of segments.
int64_t SpellingCost(std::u32string_view s, const Trie& trie, std::span<int32_t> best);
int64_t SpellingCost(std::u32string_view s, const Trie& trie, std::vector<int32_t>& best);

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
                  std::vector<int32_t>& again);

}  // namespace tavro::dictionary
