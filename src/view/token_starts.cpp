#include "view/token_starts.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace tavro::view {

namespace {

// Known starts are kept this far apart on a long walk.
constexpr int64_t kKeptEvery = int64_t{1} << 20;
// More than this many, and the kept starts begin again.
constexpr size_t kMostKept = 4096;
// The bytes read at a time: a few at first, as most searches need a few
// tokens, then more as a long one goes on.
constexpr size_t kFirstChunk = size_t{1} << 6;
constexpr size_t kLastChunk = size_t{1} << 20;

// The longest token: a key and its linked bytes, or a small-kana pair.
int64_t LongestToken(const table::TranslationTable& table) {
  int64_t longest = 2;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      longest = std::max(longest, static_cast<int64_t>(lines.max_token_length()));
    }
  }
  return longest;
}

// The bytes a token's length depends on: its own, and the key after a
// one-byte token that may pair with it.
size_t Lookahead(const table::TranslationTable& table) {
  size_t key = 1;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      key = std::max(key, lines.max_key_length());
    }
  }
  return static_cast<size_t>(LongestToken(table)) + key + 1;
}

// The data a piece at a time, each read holding the bytes a token at any of
// its places needs.
class Data {
 public:
  // `bytes` is scratch room, kept from one search to the next.
  Data(const base::ReadData& read, int64_t length, size_t need, std::vector<uint8_t>& bytes)
      : read_(read), length_(length), need_(need), bytes_(bytes) {
    bytes_.clear();
  }

  // The length of the token at `offset`, read in `state`, which goes on past it.
  int64_t LengthAt(const table::TranslationTable& table, int64_t offset, DecodeState& state) {
    const int64_t held_end = start_ + std::ssize(bytes_);
    const bool to_the_end = held_end >= length_;
    if (offset < start_ || offset >= held_end ||
        (!to_the_end && offset + static_cast<int64_t>(need_) > held_end)) {
      Fill(offset);
    }
    const auto at = static_cast<size_t>(offset - start_);
    const DataEnd end = start_ + std::ssize(bytes_) >= length_ ? DataEnd::kHere : DataEnd::kGoesOn;
    const int32_t length = TokenLengthAt(table, std::span(bytes_).subspan(at), offset, end, &state);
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

  const base::ReadData& read_;
  int64_t length_;
  size_t need_;
  int64_t start_ = 0;
  size_t chunk_ = kFirstChunk;
  std::vector<uint8_t>& bytes_;
};

using Place = TokenStarts::Found;

bool Before(const Place& place, int64_t offset) {
  return place.start < offset;
}

void Keep(std::vector<Place>& places, const Place& place) {
  if (places.size() >= kMostKept) {
    places.clear();
  }
  const auto at = std::lower_bound(places.begin(), places.end(), place.start, Before);
  if (at == places.end() || at->start != place.start) {
    places.insert(at, place);
  }
}

// The last place at or before `offset`, or null.
const Place* AtOrBefore(const std::vector<Place>& places, int64_t offset) {
  const auto at = std::upper_bound(places.begin(), places.end(), offset,
                                   [](int64_t o, const Place& p) { return o < p.start; });
  return at == places.begin() ? nullptr : &*std::prev(at);
}

}  // namespace

void TokenStarts::ForgetFrom(int64_t offset, const table::TranslationTable& table) {
  // A start depends on the bytes of the tokens before it, and what follows
  // them as far as a token's length can look.
  const int64_t from = offset - static_cast<int64_t>(Lookahead(table));
  for (std::vector<Found>* places : {&known_, &guessed_}) {
    places->erase(std::upper_bound(places->begin(), places->end(), from,
                                   [](int64_t o, const Place& p) { return o < p.start; }),
                  places->end());
  }
}

TokenStarts::Found TokenStarts::TokenHolding(const table::TranslationTable& table,
                                             const base::ReadData& read,
                                             int64_t length,
                                             int64_t offset,
                                             int64_t budget,
                                             const DecodeState& first_state) {
  offset = std::clamp<int64_t>(offset, 0, std::max<int64_t>(length - 1, 0));
  if (const Place* seen = AtOrBefore(known_, offset); seen != nullptr && seen->start == offset) {
    return *seen;  // a page seen before
  }
  Data data(read, length, Lookahead(table), scratch_bytes_);
  if (table.lines() == nullptr) {
    // Pairs begin at even offsets, and every even offset begins a token.
    DecodeState state;
    if (offset % 2 == 1 && data.LengthAt(table, offset - 1, state) == 2) {
      return {.start = offset - 1, .exact = true, .state = {}};
    }
    return {.start = offset, .exact = true, .state = {}};
  }
  // The last start at or before `offset` on the chain from `from`.
  auto follow = [&](Place from, bool keep) {
    Place start = from;
    int64_t kept = from.start;
    while (start.start < offset) {
      DecodeState state = start.state;
      const int64_t next = start.start + data.LengthAt(table, start.start, state);
      if (next > offset) {
        break;
      }
      start = {.start = next, .exact = from.exact, .state = state};
      if (keep && start.start - kept >= kKeptEvery) {
        Keep(known_, start);
        kept = start.start;
      }
    }
    if (keep) {
      Keep(known_, start);
    }
    return start;
  };
  if (states_version_ != table.version()) {
    states_ = PossibleStates(table, every_state_);
    states_version_ = table.version();
  }
  const bool every_state = every_state_;
  const std::vector<DecodeState>& states = states_;
  const int64_t longest = LongestToken(table);
  // The chains from each of the `longest` bytes from `first` on, in every
  // state, followed until all have met: their meeting place, if it is at or
  // before `offset`.
  auto meet = [&](int64_t first) -> std::optional<Place> {
    const auto ring = std::bit_ceil(static_cast<uint64_t>(longest) + 1);
    const uint64_t mask = ring - 1;
    // The states the chains are in at each byte ahead.
    std::vector<std::vector<DecodeState>>& reached = scratch_ring_;
    reached.resize(std::max<size_t>(reached.size(), ring));
    for (std::vector<DecodeState>& states_here : reached) {
      states_here.clear();
    }
    int64_t pending = 0;
    for (int64_t p = first; p < first + longest && p <= offset; ++p) {
      reached[static_cast<uint64_t>(p) & mask] = states;
      pending += std::ssize(states);
    }
    for (int64_t p = first; p <= offset; ++p) {
      std::vector<DecodeState>& here = reached[static_cast<uint64_t>(p) & mask];
      while (!here.empty()) {
        DecodeState state = here.back();
        here.pop_back();
        --pending;
        const int64_t next = p + data.LengthAt(table, p, state);
        std::vector<DecodeState>& there = reached[static_cast<uint64_t>(next) & mask];
        if (std::find(there.begin(), there.end(), state) == there.end()) {
          there.push_back(state);
          ++pending;
        }
        if (pending == 1) {
          // Every chain is at `next` now: past the offset, which of them
          // holds it is not known yet.
          if (next > offset) {
            return std::nullopt;
          }
          return Place{.start = next, .exact = true, .state = state};
        }
      }
    }
    return std::nullopt;
  };

  const Place* known = AtOrBefore(known_, offset);
  for (int64_t back = 4 * longest;; back = back > INT64_MAX / 4 ? INT64_MAX : back * 4) {
    const int64_t first = offset - std::min(back, offset);
    if (known != nullptr && known->start >= first) {
      return follow(*known, true);
    }
    if (first == 0) {
      return follow({.start = 0, .exact = true, .state = first_state}, true);
    }
    if (back > budget) {
      // Past the budget: the decode from the budget's reach (or from where an
      // earlier guess began), which is most likely right.
      const int64_t reach = offset - std::min(budget, offset);
      const Place* guessed = AtOrBefore(guessed_, offset);
      const Place from = guessed != nullptr && guessed->start >= reach
                             ? *guessed
                             : Place{.start = reach, .exact = false, .state = {}};
      const Place start = follow(from, false);
      Keep(guessed_, start);
      return start;
    }
    // Switches that nest too deep to begin a chain in every state they can
    // leave: only a start known, or the data's first byte, will do.
    if (!every_state) {
      continue;
    }
    if (const std::optional<Place> met = meet(first)) {
      Keep(known_, *met);
      return follow(*met, true);
    }
  }
}

}  // namespace tavro::view
