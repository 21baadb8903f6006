#include "view/token_starts.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "view/pair_text.h"

namespace tavro::view {

namespace {

// Known starts are kept this far apart on a long walk.
constexpr int64_t kKeptEvery = int64_t{1} << 20;
// More than this many, and the kept starts begin again.
constexpr size_t kMostKept = 4096;
// The bytes read at a time: a few at first, as most searches need a few
// tokens, then more as a long one goes on.
constexpr size_t kFirstChunk = size_t{1} << 9;
constexpr size_t kLastChunk = size_t{1} << 20;

// The longest token: a key and its linked bytes, or a small-kana pair.
int64_t LongestToken(const table::TranslationTable& table) {
  const table::LineTable* lines = table.lines();
  return std::max<int64_t>(2,
                           lines != nullptr ? static_cast<int64_t>(lines->max_token_length()) : 2);
}

// The bytes a token's length depends on: its own, and the key after a
// one-byte token that may pair with it.
size_t Lookahead(const table::TranslationTable& table) {
  const table::LineTable* lines = table.lines();
  return static_cast<size_t>(LongestToken(table)) +
         (lines != nullptr ? lines->max_key_length() : 1) + 1;
}

// The data a piece at a time, each read holding the bytes a token at any of
// its places needs.
class Data {
 public:
  Data(const ReadData& read, int64_t length, size_t need)
      : read_(read), length_(length), need_(need) {}

  // The length of the token at `offset`.
  int64_t LengthAt(const table::TranslationTable& table, int64_t offset) {
    const int64_t held_end = start_ + std::ssize(bytes_);
    const bool to_the_end = held_end >= length_;
    if (offset < start_ || offset >= held_end ||
        (!to_the_end && offset + static_cast<int64_t>(need_) > held_end)) {
      Fill(offset);
    }
    const auto at = static_cast<size_t>(offset - start_);
    const DataEnd end = start_ + std::ssize(bytes_) >= length_ ? DataEnd::kHere : DataEnd::kGoesOn;
    const int32_t length = TokenLengthAt(table, std::span(bytes_).subspan(at), offset, end);
    return std::max<int32_t>(length, 1);  // a read cut short: one byte, and on
  }

 private:
  void Fill(int64_t offset) {
    start_ = offset;
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(chunk_ + need_), length_ - offset);
    chunk_ = std::min(chunk_ * 4, kLastChunk);
    bytes_.resize(static_cast<size_t>(std::max<int64_t>(want, 0)));
    bytes_.resize(read_(offset, bytes_));
  }

  const ReadData& read_;
  int64_t length_;
  size_t need_;
  int64_t start_ = 0;
  size_t chunk_ = kFirstChunk;
  std::vector<uint8_t> bytes_;
};

}  // namespace

void TokenStarts::Remember(int64_t start) {
  if (known_.size() >= kMostKept) {
    known_.clear();
  }
  const auto at = std::lower_bound(known_.begin(), known_.end(), start);
  if (at == known_.end() || *at != start) {
    known_.insert(at, start);
  }
}

int64_t TokenStarts::KnownAtOrBefore(int64_t offset) const {
  const auto at = std::upper_bound(known_.begin(), known_.end(), offset);
  return at == known_.begin() ? -1 : *std::prev(at);
}

void TokenStarts::Guess(int64_t start) {
  if (guessed_.size() >= kMostKept) {
    guessed_.clear();
  }
  const auto at = std::lower_bound(guessed_.begin(), guessed_.end(), start);
  if (at == guessed_.end() || *at != start) {
    guessed_.insert(at, start);
  }
}

int64_t TokenStarts::GuessAtOrBefore(int64_t offset) const {
  const auto at = std::upper_bound(guessed_.begin(), guessed_.end(), offset);
  return at == guessed_.begin() ? -1 : *std::prev(at);
}

void TokenStarts::ForgetFrom(int64_t offset, const table::TranslationTable& table) {
  // A start depends on the bytes of the tokens before it, and what follows
  // them as far as a token's length can look.
  const int64_t from = offset - static_cast<int64_t>(Lookahead(table));
  known_.erase(std::upper_bound(known_.begin(), known_.end(), from), known_.end());
  guessed_.erase(std::upper_bound(guessed_.begin(), guessed_.end(), from), guessed_.end());
}

TokenStarts::Found TokenStarts::TokenHolding(const table::TranslationTable& table,
                                             const ReadData& read,
                                             int64_t length,
                                             int64_t offset,
                                             int64_t budget) {
  offset = std::clamp<int64_t>(offset, 0, std::max<int64_t>(length - 1, 0));
  if (std::binary_search(known_.begin(), known_.end(), offset)) {
    return {.start = offset, .exact = true};  // a page seen before
  }
  Data data(read, length, Lookahead(table));
  if (table.lines() == nullptr) {
    // Pairs begin at even offsets, and every even offset begins a token.
    if (offset % 2 == 1 && data.LengthAt(table, offset - 1) == 2) {
      return {.start = offset - 1, .exact = true};
    }
    return {.start = offset, .exact = true};
  }
  // The last start at or before `offset` on the chain from `from`.
  auto follow = [&](int64_t from, bool keep) {
    int64_t start = from;
    int64_t kept = from;
    while (start < offset) {
      const int64_t next = start + data.LengthAt(table, start);
      if (next > offset) {
        break;
      }
      start = next;
      if (keep && start - kept >= kKeptEvery) {
        Remember(start);
        kept = start;
      }
    }
    if (keep) {
      Remember(start);
    }
    return start;
  };
  const int64_t longest = LongestToken(table);
  // The chains from each of the `longest` bytes from `first` on, followed
  // until all have met: their meeting place, if it is at or before `offset`.
  auto meet = [&](int64_t first) -> std::optional<int64_t> {
    const auto ring = std::bit_ceil(static_cast<uint64_t>(longest) + 1);
    const uint64_t mask = ring - 1;
    std::vector<uint8_t> reached(ring, 0);
    int64_t pending = 0;
    for (int64_t p = first; p < first + longest && p <= offset; ++p) {
      reached[static_cast<uint64_t>(p) & mask] = 1;
      ++pending;
    }
    for (int64_t p = first; p <= offset; ++p) {
      uint8_t& here = reached[static_cast<uint64_t>(p) & mask];
      if (here == 0) {
        continue;
      }
      here = 0;
      --pending;
      const int64_t next = p + data.LengthAt(table, p);
      uint8_t& there = reached[static_cast<uint64_t>(next) & mask];
      if (there == 0) {
        there = 1;
        ++pending;
      }
      if (pending == 1) {
        // Every chain is at `next` now: past the offset, which of them
        // holds it is not known yet.
        return next <= offset ? std::optional(next) : std::nullopt;
      }
    }
    return std::nullopt;
  };

  const int64_t known = KnownAtOrBefore(offset);
  for (int64_t back = 4 * longest;; back = back > INT64_MAX / 4 ? INT64_MAX : back * 4) {
    const int64_t first = offset - std::min(back, offset);
    if (known >= 0 && known >= first) {
      return {.start = follow(known, true), .exact = true};
    }
    if (first == 0) {
      return {.start = follow(0, true), .exact = true};
    }
    if (back > budget) {
      // Past the budget: the decode from the budget's reach (or from where an
      // earlier guess began), which is most likely right.
      const int64_t reach = offset - std::min(budget, offset);
      const int64_t guessed = GuessAtOrBefore(offset);
      const int64_t from = guessed >= reach ? guessed : reach;
      const int64_t start = follow(from, false);
      Guess(start);
      return {.start = start, .exact = false};
    }
    if (const std::optional<int64_t> met = meet(first)) {
      Remember(*met);
      return {.start = follow(*met, true), .exact = true};
    }
  }
}

}  // namespace tavro::view
