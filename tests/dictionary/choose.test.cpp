#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "dictionary/dictionary.h"
#include "dictionary/spelling.h"

namespace tavro::dictionary {
namespace {

// Random text over a few letters, so that pieces recur and overlap.
std::u32string RandomText(std::mt19937& random, size_t length) {
  std::u32string text;
  for (size_t k = 0; k < length; ++k) {
    text += static_cast<char32_t>(U'a' + random() % 3);
  }
  return text;
}

// The shortest spelling as the plain dynamic programme over every piece
// that matches, without the trie: what SpellingCost must agree with.
int64_t PlainCost(const std::u32string& s, const std::vector<OldEntry>& pieces) {
  std::vector<int64_t> best(s.size() + 1, 0);
  for (size_t i = s.size(); i-- > 0;) {
    int64_t b = kInfinite;
    for (const OldEntry& piece : pieces) {
      if (s.compare(i, piece.text.size(), piece.text) == 0) {
        b = std::min(b, piece.cost + best[i + piece.text.size()]);
      }
    }
    best[i] = b < kInfinite ? b : 1 + best[i + 1];
  }
  return best[0];
}

// The spelling through the trie, and what a new piece saves counted only
// near its places, agree with spelling the whole text again.
TEST(SpellingTest, TheTrieAndTheLocalGainAgreeWithSpellingItAllAgain) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::vector<OldEntry> old;
    size_t reach = 1;
    for (int k = 0; k < 4; ++k) {
      old.push_back({.text = RandomText(random, 1 + random() % 3),
                     .cost = static_cast<int64_t>(1 + random() % 3)});
      reach = std::max(reach, old.back().text.size());
    }
    const std::u32string s = RandomText(random, 1 + random() % 40);
    const size_t length = 2 + random() % 3;
    const size_t at = random() % s.size();
    if (at + length > s.size()) {
      continue;
    }
    const std::u32string piece = s.substr(at, length);
    reach = std::max(reach, length);

    Trie trie = OldTrie(old);
    const uint32_t node = trie.Add(piece);
    std::vector<int32_t> best;
    const int64_t before = SpellingCost(s, trie, best);
    ASSERT_EQ(before, PlainCost(s, old)) << round;

    std::vector<uint32_t> places;
    for (size_t i = s.find(piece); i != std::u32string::npos; i = s.find(piece, i + 1)) {
      places.push_back(static_cast<uint32_t>(i));
    }
    std::vector<int32_t> again;
    const int64_t gain = LocalGain(s, best, places, length, reach, trie, again);

    trie.SetNew(node, true);
    std::vector<int32_t> with;
    const int64_t after = SpellingCost(s, trie, with);
    std::vector<OldEntry> all = old;
    all.push_back({.text = piece, .cost = 1});
    ASSERT_EQ(after, PlainCost(s, all)) << round;
    EXPECT_EQ(gain, before - after) << round;
  }
}

// A pair that fills the text is chosen, and the sizes say what it saves;
// with no codes nothing is chosen and the sizes are the old spelling's.
TEST(ChooseTest, APairThatRecursIsChosenAndItsSavingCounted) {
  const std::vector<Segment> segments = {{.chars = U"abababab", .weight = 2},
                                         {.chars = U"xyab", .weight = 1}};
  const std::vector<OldEntry> old = {{.text = U"xy", .cost = 1}};
  const Plan plan = Choose(segments, old, {.codes = 1, .min_length = 2, .max_length = 2});
  ASSERT_EQ(plan.entries.size(), 1U);
  EXPECT_EQ(plan.entries[0].text, U"ab");
  EXPECT_EQ(plan.old_size, 8 * 2 + 3);
  EXPECT_EQ(plan.new_size, 4 * 2 + 2);
  EXPECT_EQ(plan.entries[0].saves, plan.old_size - plan.new_size);

  const Plan none = Choose(segments, old, {.codes = 0, .min_length = 2, .max_length = 2});
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(none.old_size, 8 * 2 + 3);
  EXPECT_EQ(none.new_size, none.old_size);
}

// The choice is the same on any machine: a pool of one thread and one of
// many choose the same entries, with the same savings, from text with
// plenty of candidates to count again at each step.
TEST(ChooseTest, TheNumberOfThreadsChangesNothingChosen) {
  std::mt19937 random(43);
  const std::u32string words[] = {U"the ",  U"then ", U"there ", U"a ",   U"at ",   U"hat ",
                                  U"that ", U"is ",   U"this ",  U"his ", U"hiss ", U"sat "};
  std::vector<Segment> segments;
  for (int k = 0; k < 400; ++k) {
    std::u32string text;
    for (size_t n = 3 + random() % 12; n > 0; --n) {
      text += words[random() % std::size(words)];
    }
    segments.push_back({.chars = text, .weight = 1 + static_cast<int64_t>(random() % 3)});
  }
  const Options options = {.codes = 40, .min_length = 2, .max_length = 6};
  base::ThreadPool one(1);
  base::ThreadPool many(7);
  const Plan alone = Choose(segments, {}, options, {}, one);
  const Plan shared = Choose(segments, {}, options, {}, many);
  ASSERT_EQ(alone.entries.size(), shared.entries.size());
  ASSERT_FALSE(alone.entries.empty());
  for (size_t k = 0; k < alone.entries.size(); ++k) {
    EXPECT_EQ(alone.entries[k].text, shared.entries[k].text) << k;
    EXPECT_EQ(alone.entries[k].saves, shared.entries[k].saves) << k;
  }
  EXPECT_EQ(alone.new_size, shared.new_size);
  EXPECT_EQ(alone.greedy_pairs_size, shared.greedy_pairs_size);
}

}  // namespace
}  // namespace tavro::dictionary
