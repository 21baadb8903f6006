#include "pointers/finding.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

// The linear bases worth trying: those the values vote for.

namespace tavro::pointers {

namespace {

// The largest gap between two strings a linear base is looked for across.
constexpr int64_t kLongestGap = int64_t{1} << 20;
// Bases tried for each size and order, the most voted for first.
constexpr size_t kBasesTried = 4;

// Linear bases worth trying: three pointers in a row whose values are as
// far apart as three string starts in a row vote for the base that puts
// them there.
class BaseVotes {
 public:
  explicit BaseVotes(const StringStarts& starts) : first_gaps_(kLongestGap, false) {
    const std::vector<int64_t>& list = starts.list();
    for (size_t k = 0; k + 2 < list.size(); ++k) {
      const int64_t a = list[k + 1] - list[k];
      const int64_t b = list[k + 2] - list[k + 1];
      if (a < kLongestGap && b < kLongestGap) {
        by_gaps_.try_emplace(static_cast<uint64_t>(a) << 32 | static_cast<uint64_t>(b), list[k]);
        first_gaps_[static_cast<size_t>(a)] = true;
      }
    }
  }

  // The votes of the values at [from, to) read `size` bytes `big_endian`.
  void Count(std::span<const uint8_t> data,
             int size,
             bool big_endian,
             int64_t from,
             int64_t to,
             std::unordered_map<int64_t, int64_t>& votes) const {
    switch (size * 2 + (big_endian ? 1 : 0)) {
      case 4:
        return CountFixed<2, false>(data, from, to, votes);
      case 5:
        return CountFixed<2, true>(data, from, to, votes);
      case 6:
        return CountFixed<3, false>(data, from, to, votes);
      case 7:
        return CountFixed<3, true>(data, from, to, votes);
      case 8:
        return CountFixed<4, false>(data, from, to, votes);
      default:
        return CountFixed<4, true>(data, from, to, votes);
    }
  }

  template <int kSize, bool kBig>
  void CountFixed(std::span<const uint8_t> data,
                  int64_t from,
                  int64_t to,
                  std::unordered_map<int64_t, int64_t>& votes) const {
    const auto n = static_cast<int64_t>(data.size());
    constexpr int64_t size = kSize;
    const uint8_t* bytes = data.data();
    for (int64_t at = from; at < to && at + 3 * size <= n; ++at) {
      const int64_t v1 = ReadFixed<kSize, kBig>(bytes + at);
      const int64_t v2 = ReadFixed<kSize, kBig>(bytes + at + size);
      // Most pairs are no gap between strings at all: a bit says so.
      if (v2 <= v1 || v2 - v1 >= kLongestGap || !first_gaps_[static_cast<size_t>(v2 - v1)]) {
        continue;
      }
      const int64_t v3 = ReadFixed<kSize, kBig>(bytes + at + 2 * size);
      if (v3 <= v2 || v3 - v2 >= kLongestGap) {
        continue;
      }
      const auto it =
          by_gaps_.find(static_cast<uint64_t>(v2 - v1) << 32 | static_cast<uint64_t>(v3 - v2));
      if (it != by_gaps_.end()) {
        ++votes[it->second - v1];
      }
    }
  }

  // The bases voted for at least three times, the most voted first.
  static std::vector<int64_t> Best(const std::unordered_map<int64_t, int64_t>& votes) {
    std::vector<std::pair<int64_t, int64_t>> ranked(votes.begin(), votes.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::vector<int64_t> bases;
    for (const auto& [base, count] : ranked) {
      if (count < 3 || bases.size() == kBasesTried) {
        break;
      }
      bases.push_back(base);
    }
    return bases;
  }

 private:
  std::unordered_map<uint64_t, int64_t> by_gaps_;
  std::vector<bool> first_gaps_;
};

}  // namespace

std::vector<Way> WithBases(std::span<const uint8_t> data,
                           const StringStarts& starts,
                           const std::vector<Way>& open,
                           base::ThreadPool& pool) {
  const auto n = static_cast<int64_t>(data.size());
  std::vector<Way> with;
  std::vector<std::vector<int64_t>> bases(open.size());
  if (!open.empty()) {
    const BaseVotes voter(starts);
    const int64_t pieces_each = (n + kPiece - 1) / kPiece;
    std::vector<std::unordered_map<int64_t, int64_t>> votes(open.size() *
                                                            static_cast<size_t>(pieces_each));
    pool.For(
        votes.size(),
        [&](size_t k) {
          const Way& way = open[k / static_cast<size_t>(pieces_each)];
          const int64_t from = static_cast<int64_t>(k % static_cast<size_t>(pieces_each)) * kPiece;
          voter.Count(data, way.size, way.big_endian, from, std::min(n, from + kPiece), votes[k]);
        },
        1);
    for (size_t w = 0; w < open.size(); ++w) {
      std::unordered_map<int64_t, int64_t> all;
      for (int64_t p = 0; p < pieces_each; ++p) {
        for (const auto& [base, count] :
             votes[w * static_cast<size_t>(pieces_each) + static_cast<size_t>(p)]) {
          all[base] += count;
        }
      }
      bases[w] = BaseVotes::Best(all);
    }
  }
  for (size_t k = 0; k < open.size(); ++k) {
    // File offsets as they are, whatever the votes say.
    if (std::find(bases[k].begin(), bases[k].end(), 0) == bases[k].end()) {
      bases[k].push_back(0);
    }
    for (const int64_t base : bases[k]) {
      Way way = open[k];
      way.map.base = base;
      with.push_back(way);
    }
  }
  return with;
}

}  // namespace tavro::pointers
