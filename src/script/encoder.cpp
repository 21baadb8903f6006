#include "script/encoder.h"

#include <algorithm>
#include <bit>
#include <limits>

// The encoding itself: the dynamic programme over a text from its end, the
// checks that a choice reads back as one token with what follows, and the
// final decoding that confirms the bytes. The pieces it chooses among are
// made in encoder_table.cpp.

namespace tavro::script {

namespace {

constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max();
// A spelling's score: its length in bytes above this shift, below it how many
// of its pieces the old bytes did not have.
constexpr int kLengthShift = 27;

}  // namespace

template <typename Visit>
void Encoder::ForEachContender(uint32_t node, size_t k, Visit&& visit) const {
  const std::vector<uint32_t>& contenders = nodes_[node].contenders;
  const NodePreference& preferred = node_preferred_[node];
  if (preferred.epoch != epoch_) {
    for (uint32_t id : contenders) {
      visit(id, k);
    }
    return;
  }
  // In the node's order, so that of equal spellings the earlier still wins.
  const uint32_t place = pieces_[preferred.id].index;
  bool visited = false;
  for (uint32_t id : contenders) {
    if (!visited && pieces_[id].index > place) {
      visit(preferred.id, k);
      visited = true;
    }
    visit(id, k);
  }
  if (!visited) {
    visit(preferred.id, k);
  }
}

const Encoder::ShortSlot* Encoder::ShortPiece(uint32_t window,
                                              uint32_t raws,
                                              uint32_t& length) const {
  // No text begins another, so at most one length finds a piece.
  const size_t mask = short_.size() - 1;
  for (uint32_t lengths = short_lengths_[window & 0xFF]; lengths != 0; lengths &= lengths - 1) {
    length = static_cast<uint32_t>(std::countr_zero(lengths)) + 1;
    const uint32_t units = length == 4 ? ~0U : (1U << (8 * length)) - 1;
    if ((raws & units) != 0) {
      break;  // a text piece never takes a raw byte
    }
    const uint32_t text = window & units;
    for (size_t slot = ShortSlotOf(text, length); short_[slot].length != 0;
         slot = (slot + 1) & mask) {
      if (short_[slot].text == text && short_[slot].length == length) {
        return &short_[slot];
      }
    }
  }
  return nullptr;
}

uint32_t Encoder::Child(uint32_t node, uint8_t byte) const {
  if (node == 0) {
    return root_[byte];
  }
  const int32_t dense = node < node_hot_.size() ? node_hot_[node].dense : nodes_[node].dense;
  if (dense >= 0) {
    return dense_[static_cast<size_t>(dense)][byte];
  }
  for (const auto& [b, child] : nodes_[node].children) {
    if (b == byte) {
      return child;
    }
  }
  return 0;
}

template <bool contenders_only, typename Visit>
void Encoder::ForEachPieceAt(const ScriptText& text, size_t i, Visit&& visit) const {
  uint32_t node = 0;
  for (size_t k = i; k < text.size() && !text.is_raw(k);) {
    node = Child(node, static_cast<uint8_t>(text.units[k]));
    if (node == 0) {
      return;
    }
    ++k;
    if constexpr (contenders_only) {
      ForEachContender(node, k, visit);
    } else {
      for (uint32_t id : nodes_[node].pieces) {
        visit(id, k);
      }
    }
  }
}

template <typename Visit>
void Encoder::Walk(const ScriptText& text, size_t pos, int parity, int32_t first, Visit&& visit)
    const {
  const size_t states = parity_matters_ ? 2 : 1;
  int32_t forced = first;
  while (pos < text.size()) {
    const size_t s = pos * states + static_cast<size_t>(parity);
    const int32_t chosen = forced != kNone ? forced : choice_[s];
    // A choice made with its follower in mind names that follower.
    const int32_t next_forced = forced != kNone ? kNone : override_[s];
    size_t length = 0;
    size_t next = 0;
    if (chosen == kRawRun) {
      next = run_end_[pos];
      length = next - pos;
    } else {
      const Piece& piece = pieces_[static_cast<size_t>(chosen)];
      length = piece.bytes.size() + piece.linked;
      next = pos + piece.text_size + piece.linked;
    }
    if (!visit(chosen, pos, length)) {
      return;
    }
    pos = next;
    if (parity_matters_) {
      parity ^= static_cast<int>(length & 1);
    }
    forced = next_forced;
  }
}

void Encoder::AppendChosen(const ScriptText& text,
                           size_t pos,
                           int parity,
                           int32_t first,
                           size_t count,
                           std::string& out) const {
  size_t appended = 0;
  Walk(text, pos, parity, first, [&](int32_t chosen, size_t at, size_t length) {
    if (chosen == kRawRun) {
      out.append(text.units, at, length);
    } else {
      const Piece& piece = pieces_[static_cast<size_t>(chosen)];
      out += piece.bytes;
      out.append(text.units, at + piece.text_size, piece.linked);
    }
    appended += length;
    return appended < count;
  });
  if (appended < count) {
    // The text's end: what follows it in the file.
    const size_t more = std::min(count - appended, after_.size());
    out.append(reinterpret_cast<const char*>(after_.data()), more);
  }
}

bool Encoder::Fits(std::string_view head,
                   int parity,
                   const ScriptText& text,
                   size_t next,
                   int next_parity,
                   int32_t first,
                   bool one_token) {
  scratch_.assign(head);
  AppendChosen(text, next, next_parity, first, lookahead_, scratch_);
  tokens_.Clear();
  const int64_t stop =
      view::Decode(table_, AsBytes(scratch_), parity, static_cast<int64_t>(head.size()),
                   view::DataEnd::kHere, tokens_);
  return stop == static_cast<int64_t>(head.size()) && (!one_token || tokens_.size() == 1);
}

int64_t Encoder::Alternative(const ScriptText& text,
                             std::string_view head,
                             int parity,
                             size_t next,
                             size_t next_q,
                             bool one_token,
                             int32_t& alternative) {
  const size_t n = text.size();
  const size_t states = parity_matters_ ? 2 : 1;
  int64_t best = kUnreached;
  if (next >= n || text.is_raw(next)) {
    return best;
  }
  const std::string saved(head);  // head may lie in head_, which the checks below reuse
  const int next_parity = parity_matters_ ? static_cast<int>(next_q) : 1;
  // Every piece: one passed over in the main choice may be the one that fits.
  ForEachPieceAt<false>(text, next, [&](uint32_t id, size_t k) {
    const Piece& piece = pieces_[id];
    if ((piece.pair && next_parity != 0) || !LinkedFit(text, k, piece.linked)) {
      return;
    }
    const size_t after = k + piece.linked;
    const size_t length = piece.bytes.size() + piece.linked;
    const size_t after_q = parity_matters_ ? next_q ^ (length & 1) : 0;
    const int64_t rest = best_[after * states + after_q];
    if (rest == kUnreached) {
      return;
    }
    const int64_t score =
        rest + (static_cast<int64_t>(length) << kLengthShift) + (preferred_[id] == epoch_ ? 0 : 1);
    if (score >= best) {
      return;
    }
    head_ = piece.bytes;
    head_.append(text.units, k, piece.linked);
    if (piece.check &&
        !Fits(head_, next_parity, text, after, static_cast<int>(after_q), kNone, true)) {
      return;
    }
    if (!Fits(saved, parity, text, next, static_cast<int>(next_q), static_cast<int32_t>(id),
              one_token)) {
      return;
    }
    best = score;
    alternative = static_cast<int32_t>(id);
  });
  return best;
}

bool Encoder::EncodeUnique(const ScriptText& text,
                           std::vector<uint8_t>& out,
                           EncodeFailure& failure) {
  const size_t n = text.size();
  raw_runs_.clear();
  size_t pos = 0;
  while (pos < n) {
    if (text.is_raw(pos)) {
      choice_[pos] = kRawRun;
      override_[pos] = kNone;
      raw_runs_.push_back({out.size(), run_end_[pos] - pos});
      for (size_t k = pos; k < run_end_[pos]; ++k) {
        out.push_back(static_cast<uint8_t>(text.units[k]));
      }
      pos = run_end_[pos];
      continue;
    }
    {
      // Four units from here; past the text's end they count as raw, which
      // no text piece takes.
      uint32_t window = 0;
      uint32_t raws = 0;
      if (pos + 4 <= n) {
        const auto* units = reinterpret_cast<const uint8_t*>(text.units.data()) + pos;
        const uint8_t* raw = text.raw.data() + pos;
        window = units[0] | units[1] << 8 | units[2] << 16 | static_cast<uint32_t>(units[3]) << 24;
        raws = raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<uint32_t>(raw[3]) << 24;
      } else {
        for (size_t j = 0; j < 4; ++j) {
          const bool inside = pos + j < n;
          window |= (inside ? static_cast<uint32_t>(static_cast<uint8_t>(text.units[pos + j])) : 0)
                    << (8 * j);
          raws |= (inside ? text.raw[pos + j] : 1U) << (8 * j);
        }
      }
      // The length comes from the probe, not from the slot it finds: the
      // next place is known before the slot's load is done.
      uint32_t length = 0;
      if (const ShortSlot* piece = ShortPiece(window, raws, length); piece != nullptr) {
        choice_[pos] = piece->piece;
        override_[pos] = kNone;
        uint32_t key = piece->key;
        for (uint32_t b = 0; b < piece->key_size; ++b, key >>= 8) {
          out.push_back(static_cast<uint8_t>(key));
        }
        pos += length;
        continue;
      }
    }
    uint32_t node = 0;
    size_t k = pos;
    while (k < n && !text.is_raw(k) && node_hot_[node].first < 0) {
      const auto byte = static_cast<uint8_t>(text.units[k]);
      const int32_t dense = node_hot_[node].dense;
      node = node == 0    ? root_[byte]
             : dense >= 0 ? dense_[static_cast<size_t>(dense)][byte]
                          : Child(node, byte);
      if (node == 0) {
        break;
      }
      ++k;
    }
    if (node == 0 || node_hot_[node].first < 0) {
      failure = {.kind = EncodeFailure::Kind::kNoEntry, .unit = pos};
      return false;
    }
    const auto id = static_cast<uint32_t>(node_hot_[node].first);
    const Spelling& piece = spellings_[id];
    if (!LinkedFit(text, k, piece.linked)) {
      failure = {.kind = EncodeFailure::Kind::kNoEntry, .unit = pos};
      return false;
    }
    choice_[pos] = static_cast<int32_t>(id);
    override_[pos] = kNone;
    AppendKey(piece, out);
    for (size_t r = k; r < k + piece.linked; ++r) {
      out.push_back(static_cast<uint8_t>(text.units[r]));
    }
    pos = k + piece.linked;
  }
  return true;
}

size_t Encoder::FurthestReach(const ScriptText& text) const {
  const size_t n = text.size();
  std::vector<uint8_t> reach(n + 1, 0);
  reach[0] = 1;
  size_t furthest = 0;
  for (size_t i = 0; i < n; ++i) {
    if (reach[i] == 0) {
      continue;
    }
    furthest = i;
    if (text.is_raw(i)) {
      reach[run_end_[i]] = 1;
      continue;
    }
    ForEachPieceAt<true>(text, i, [&](uint32_t id, size_t k) {
      const Piece& piece = pieces_[id];
      if (piece.linked == 0) {
        reach[k] = 1;
      } else if (LinkedFit(text, k, piece.linked)) {
        reach[k + piece.linked] = 1;
      }
    });
  }
  return reach[n] != 0 ? n : furthest;
}

bool Encoder::Encode(const ScriptText& text,
                     int64_t offset,
                     std::span<const uint8_t> after,
                     std::vector<uint8_t>& out,
                     EncodeFailure& failure,
                     bool read_back,
                     const view::DecodeState& start,
                     const view::DecodeState& finish,
                     bool after_ends) {
  if (switches_) {
    return switches_->Encode(text, offset, after, start, finish, after_ends, out, failure);
  }
  out.clear();
  const size_t n = text.size();
  const size_t states = parity_matters_ ? 2 : 1;
  after_ = after;
  // Only the places a spelling visits are read back, and the run ends only
  // at raw bytes: what the last text left there does no harm.
  run_end_.resize(n + 1);
  if (unique_spelling_) {
    choice_.resize(n + 1);
    override_.resize(n + 1);
  } else {
    best_.assign((n + 1) * states, kUnreached);
    choice_.assign((n + 1) * states, kNone);
    override_.assign((n + 1) * states, kNone);
  }
  for (size_t k = n; k-- > 0;) {
    if (text.is_raw(k)) {
      run_end_[k] =
          k + 1 < n && text.is_raw(k + 1) ? run_end_[k + 1] : static_cast<uint32_t>(k + 1);
    }
  }
  if (unique_spelling_) {
    if (!EncodeUnique(text, out, failure)) {
      return false;
    }
    // Without entries that read into what follows, only raw bytes can.
    if (read_back && !(any_check_ ? ReadsBack(text, 0, after, out) : RawRunsReadBack(after, out))) {
      failure = {.kind = EncodeFailure::Kind::kReadsDifferently, .unit = 0};
      out.clear();
      return false;
    }
    return true;
  }
  for (size_t q = 0; q < states; ++q) {
    best_[n * states + q] = 0;
  }
  auto state = [&](size_t pos, size_t parity) { return pos * states + parity; };
  auto next_parity = [&](size_t parity, size_t length) {
    return parity_matters_ ? parity ^ (length & 1) : 0;
  };

  for (size_t i = n; i-- > 0;) {
    for (size_t q = 0; q < states; ++q) {
      int64_t& best = best_[state(i, q)];
      int32_t& chosen = choice_[state(i, q)];
      int32_t& follower = override_[state(i, q)];
      // A parity that does not matter is given as odd, where nothing pairs.
      const int parity = parity_matters_ ? static_cast<int>(q) : 1;
      // Takes `head` (bytes for the units up to `next`) when the best
      // spelling of the rest lets it read as itself, else the best spelling
      // of the rest whose first piece does.
      auto consider = [&](int32_t id, int64_t own, size_t next, bool one_token, bool check) {
        const size_t length = head_.size();
        const size_t nq = next_parity(q, length);
        const int64_t rest = best_[state(next, nq)];
        const int64_t score_of_rest = (static_cast<int64_t>(length) << kLengthShift) + own;
        if (rest == kUnreached || rest + score_of_rest >= best) {
          return;
        }
        if (!check || Fits(head_, parity, text, next, static_cast<int>(nq), kNone, one_token)) {
          best = rest + score_of_rest;
          chosen = id;
          follower = kNone;
          return;
        }
        int32_t alternative = kNone;
        const int64_t other = Alternative(text, head_, parity, next, nq, one_token, alternative);
        if (other != kUnreached && other + score_of_rest < best) {
          best = other + score_of_rest;
          chosen = id;
          follower = alternative;
        }
      };
      if (text.is_raw(i)) {
        const size_t end = run_end_[i];
        head_.assign(text.units, i, end - i);
        consider(kRawRun, 0, end, false, true);
        continue;
      }
      ForEachPieceAt<true>(text, i, [&](uint32_t id, size_t k) {
        const Piece& piece = pieces_[id];
        if (piece.pair && parity != 0) {
          return;
        }
        if (!LinkedFit(text, k, piece.linked)) {
          return;
        }
        // Shortest first; of equal lengths, the most pieces the old bytes had.
        const int64_t own = preferred_[id] == epoch_ ? 0 : 1;
        const size_t length = piece.bytes.size() + piece.linked;
        const int64_t rest = best_[state(k + piece.linked, next_parity(q, length))];
        // Most pieces cannot beat the best so far: passed over before their
        // bytes are copied (texts that begin alike give many at one place).
        if (rest == kUnreached ||
            rest + (static_cast<int64_t>(length) << kLengthShift) + own >= best) {
          return;
        }
        head_ = piece.bytes;
        head_.append(text.units, k, piece.linked);
        consider(static_cast<int32_t>(id), own, k + piece.linked, true, piece.check);
      });
    }
  }

  const int parity = parity_matters_ ? static_cast<int>(offset & 1) : 0;
  if (best_[state(0, static_cast<size_t>(parity))] == kUnreached) {
    const size_t furthest = FurthestReach(text);
    failure = furthest == n
                  ? EncodeFailure{.kind = EncodeFailure::Kind::kReadsDifferently, .unit = 0}
                  : EncodeFailure{.kind = EncodeFailure::Kind::kNoEntry, .unit = furthest};
    return false;
  }
  scratch_.clear();
  after_ = {};  // the bytes alone
  AppendChosen(text, 0, parity, kNone, std::numeric_limits<size_t>::max(), scratch_);
  out.assign(scratch_.begin(), scratch_.end());
  if (read_back && !ReadsBack(text, parity, after, out)) {
    failure = {.kind = EncodeFailure::Kind::kReadsDifferently, .unit = 0};
    out.clear();
    return false;
  }
  return true;
}

bool Encoder::RawRunsReadBack(std::span<const uint8_t> after, const std::vector<uint8_t>& bytes) {
  // The piece before a run ends where its key ends; the run must end where it ends.
  for (const auto& [at, length] : raw_runs_) {
    scratch_.assign(reinterpret_cast<const char*>(bytes.data()) + at,
                    std::min(bytes.size() - at, length + lookahead_));
    if (at + length + lookahead_ > bytes.size()) {
      scratch_.append(reinterpret_cast<const char*>(after.data()),
                      std::min(after.size(), at + length + lookahead_ - bytes.size()));
    }
    tokens_.Clear();
    if (view::Decode(table_, AsBytes(scratch_), 1, static_cast<int64_t>(length),
                     view::DataEnd::kHere, tokens_) != static_cast<int64_t>(length)) {
      return false;
    }
  }
  return true;
}

bool Encoder::ReadsBack(const ScriptText& text,
                        int parity,
                        std::span<const uint8_t> after,
                        const std::vector<uint8_t>& bytes) {
  // Where each chosen piece begins in the bytes, and whether it is text (one
  // token exactly) or raw (any tokens, as long as they end where it ends).
  boundaries_.clear();
  size_t at = 0;
  Walk(text, 0, parity_matters_ ? parity : 0, kNone, [&](int32_t chosen, size_t, size_t length) {
    boundaries_.push_back((at << 1) | (chosen == kRawRun ? 0 : 1));
    at += length;
    return true;
  });
  scratch_.assign(bytes.begin(), bytes.end());
  scratch_.append(reinterpret_cast<const char*>(after.data()), after.size());
  tokens_.Clear();
  // Decoded at the parity the bytes will have in the file.
  const int first = parity_matters_ ? parity : 1;
  const int64_t stop =
      view::Decode(table_, AsBytes(scratch_), first, static_cast<int64_t>(bytes.size()),
                   view::DataEnd::kHere, tokens_);
  if (stop != static_cast<int64_t>(bytes.size())) {
    return false;
  }
  size_t t = 0;
  for (size_t k = 0; k < boundaries_.size(); ++k) {
    const auto start = static_cast<int64_t>(boundaries_[k] >> 1);
    while (t < tokens_.size() && tokens_[t].offset - first < start) {
      ++t;
    }
    if (t == tokens_.size() || tokens_[t].offset - first != start) {
      return false;
    }
    // A text piece is one token: it ends where the next piece begins.
    const int64_t end = k + 1 < boundaries_.size() ? static_cast<int64_t>(boundaries_[k + 1] >> 1)
                                                   : static_cast<int64_t>(bytes.size());
    if ((boundaries_[k] & 1) != 0 && tokens_[t].length != end - start) {
      return false;
    }
  }
  return true;
}

}  // namespace tavro::script
