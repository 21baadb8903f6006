#include "script/switch_encoder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "script/encoder.h"

namespace tavro::script {

namespace {

constexpr int64_t kUnreached = std::numeric_limits<int64_t>::max();
// What a raw run costs beyond its bytes in a state that reads some of them
// as text: the text's dump would show that text, not the bytes.
constexpr int64_t kReadAsText = int64_t{1} << 32;

// Whether a decode shows some of its tokens as text.
bool ShowsText(const view::Tokens& tokens) {
  for (const view::Token& token : tokens.list()) {
    if (token.kind != view::TokenKind::kUnknown && !tokens.Text(token).empty()) {
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> KeyBytes(const table::LineEntry& entry) {
  std::vector<uint8_t> bytes(entry.key_length);
  for (size_t k = 0; k < bytes.size(); ++k) {
    bytes[bytes.size() - 1 - k] = static_cast<uint8_t>(entry.key >> (8 * k));
  }
  return bytes;
}

}  // namespace

SwitchEncoder::SwitchEncoder(const table::TranslationTable& table) : table_(table) {
  bool complete = true;
  states_ = view::PossibleStates(table, complete);
  const table::LineTables& tables = *table.line_tables();
  pieces_.resize(tables.tables.size());
  by_first_.resize(tables.tables.size());
  silent_.resize(tables.tables.size());
  for (size_t t = 0; t < tables.tables.size(); ++t) {
    // In key order, so that of spellings alike the lowest key is taken.
    std::vector<const table::LineEntry*> entries;
    for (const table::LineEntry& entry : tables.tables[t].entries()) {
      entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
      return a->key_length != b->key_length ? a->key_length < b->key_length : a->key < b->key;
    });
    for (const table::LineEntry* entry : entries) {
      const bool is_switch = entry->kind == table::EntryKind::kSwitch;
      if (entry->text.empty() && !is_switch) {
        continue;  // spelt only by its raw bytes
      }
      const auto id = static_cast<int32_t>(pieces_[t].size());
      pieces_[t].push_back({.entry = entry, .key = KeyBytes(*entry)});
      if (entry->text.empty()) {
        silent_[t].push_back(id);
      } else {
        by_first_[t][static_cast<uint8_t>(entry->text[0])].push_back(id);
      }
    }
  }
}

bool SwitchEncoder::Returns(const view::DecodeState& state,
                            const view::DecodeState& reading,
                            const Piece& piece) const {
  // Each switch read until its table lacks the bytes is left for the piece.
  const table::LineTables& tables = *table_.line_tables();
  for (uint8_t d = reading.depth; d < state.depth; ++d) {
    if (tables.tables[state.frames[d].table].Match(piece.key) != nullptr) {
      return false;
    }
  }
  return true;
}

int32_t SwitchEncoder::StateIndex(const view::DecodeState& state) const {
  const auto it = std::find(states_.begin(), states_.end(), state);
  return it == states_.end() ? -1 : static_cast<int32_t>(it - states_.begin());
}

bool SwitchEncoder::EndsIn(const view::DecodeState& state, std::span<const uint8_t> after) const {
  view::Tokens tokens;
  view::DecodeState next = state;
  view::Decode(table_, after, 0, 1, view::DataEnd::kHere, tokens, &next);
  // Read in the state's own table: where a switch read until bytes its
  // table lacks returns first, the return is a choice of its own.
  return !tokens.empty() && std::cmp_equal(tokens[0].length, after.size()) &&
         tokens[0].table == state.table() &&
         (tokens[0].kind == view::TokenKind::kEnd || after.size() == 1);
}

bool SwitchEncoder::Encode(const ScriptText& text,
                           int64_t offset,
                           std::span<const uint8_t> after,
                           const view::DecodeState& start,
                           const view::DecodeState& finish,
                           bool after_ends,
                           std::vector<uint8_t>& out,
                           EncodeFailure& failure) {
  out.clear();
  const size_t n = text.size();
  const size_t states = states_.size();
  best_.assign((n + 1) * states, kUnreached);
  choice_.assign((n + 1) * states, {});
  auto at = [&](size_t pos, size_t state) { return pos * states + state; };
  const int32_t last = StateIndex(finish);
  if (last < 0) {
    failure = {.kind = EncodeFailure::Kind::kReadsDifferently, .unit = 0};
    return false;
  }
  // The states the text may end in: with nothing after it, any.
  std::vector<bool> ends(states, after.empty());
  ends[static_cast<size_t>(last)] = true;
  for (size_t s = 0; s < states && after_ends && !after.empty(); ++s) {
    ends[s] = ends[s] || EndsIn(states_[s], after);
  }
  for (size_t s = 0; s < states; ++s) {
    if (ends[s]) {
      best_[at(n, s)] = 0;
    }
  }
  // How far text goes from `pos`: the units a piece takes, its linked raw
  // units included, or 0 when it does not fit.
  auto fits = [&](const Piece& piece, size_t pos) -> size_t {
    const std::string& spelt = piece.entry->text;
    if (pos + spelt.size() > n) {
      return 0;
    }
    for (size_t k = 0; k < spelt.size(); ++k) {
      if (text.is_raw(pos + k) || text.units[pos + k] != spelt[k]) {
        return 0;
      }
    }
    size_t next = pos + spelt.size();
    if (piece.entry->kind == table::EntryKind::kLinked) {
      for (uint32_t k = 0; k < piece.entry->linked_count; ++k, ++next) {
        if (next >= n || !text.is_raw(next)) {
          return 0;
        }
      }
    }
    return next - pos;
  };
  auto consider = [&](size_t pos, size_t state, int64_t cost, int32_t piece, int32_t next,
                      size_t to) {
    if (next < 0 || best_[at(to, static_cast<size_t>(next))] == kUnreached) {
      return;
    }
    const int64_t total = cost + best_[at(to, static_cast<size_t>(next))];
    if (total < best_[at(pos, state)]) {
      best_[at(pos, state)] = total;
      choice_[at(pos, state)] = {.piece = piece, .next = next};
    }
  };
  for (size_t pos = n + 1; pos-- > 0;) {
    if (pos < n) {
      for (size_t s = 0; s < states; ++s) {
        const view::DecodeState& state = states_[s];
        if (text.is_raw(pos)) {
          // Raw bytes as they are, read in this state.
          size_t end = pos;
          std::vector<uint8_t> raw;
          while (end < n && text.is_raw(end)) {
            raw.push_back(static_cast<uint8_t>(text.units[end++]));
          }
          view::Tokens tokens;
          view::DecodeState next = state;
          view::Decode(table_, raw, 1, std::ssize(raw), view::DataEnd::kHere, tokens, &next);
          consider(pos, s, std::ssize(raw) + (ShowsText(tokens) ? kReadAsText : 0), kRaw,
                   StateIndex(next), end);
          continue;
        }
        // The state's own table, and below a switch read until bytes its
        // table lacks, the tables it returns to for a piece whose bytes
        // those tables lack.
        view::DecodeState reading = state;
        for (;;) {
          const uint16_t t = reading.table();
          for (const int32_t id : by_first_[t][static_cast<uint8_t>(text.units[pos])]) {
            const Piece& piece = pieces_[t][static_cast<size_t>(id)];
            if (const size_t taken = fits(piece, pos);
                taken > 0 && Returns(state, reading, piece)) {
              view::DecodeState next = reading;
              view::AdvancePast(next, piece.entry);
              consider(pos, s, static_cast<int64_t>(piece.key.size() + piece.entry->linked_count),
                       Encoded(t, id), StateIndex(next), pos + taken);
            }
          }
          if (reading.depth == 0 ||
              reading.frames[reading.depth - 1].left != view::DecodeState::kUntil) {
            break;
          }
          --reading.depth;
        }
      }
    }
    // What takes no text: a switch without a label, and the return from one
    // read until bytes its table lacks. Each round may follow one more.
    for (size_t round = 0; round <= table::LineTables::kMaxDepth; ++round) {
      for (size_t s = 0; s < states; ++s) {
        const view::DecodeState& state = states_[s];
        // From the state's own table, or one a switch read until bytes its
        // table lacks returns to.
        for (view::DecodeState reading = state;; --reading.depth) {
          for (const int32_t id : silent_[reading.table()]) {
            const Piece& piece = pieces_[reading.table()][static_cast<size_t>(id)];
            if (!Returns(state, reading, piece)) {
              continue;
            }
            view::DecodeState next = reading;
            view::AdvancePast(next, piece.entry);
            consider(pos, s, std::ssize(piece.key), Encoded(reading.table(), id), StateIndex(next),
                     pos);
          }
          if (reading.depth == 0 ||
              reading.frames[reading.depth - 1].left != view::DecodeState::kUntil) {
            break;
          }
        }
        // At the text's end, what follows it decides: read back below.
        if (pos == n && state.depth > 0 &&
            state.frames[state.depth - 1].left == view::DecodeState::kUntil) {
          view::DecodeState back = state;
          --back.depth;
          consider(pos, s, 0, kReturn, StateIndex(back), pos);
        }
      }
    }
  }
  const int32_t first = StateIndex(start);
  if (first < 0 || best_[at(0, static_cast<size_t>(first))] == kUnreached) {
    // The first unit from which no state gets on.
    size_t unit = 0;
    while (unit < n) {
      bool any = false;
      for (size_t s = 0; s < states && !any; ++s) {
        any = best_[at(unit, s)] != kUnreached;
      }
      if (any) {
        break;
      }
      ++unit;
    }
    failure = {.kind = EncodeFailure::Kind::kNoEntry, .unit = unit == n ? 0 : unit};
    return false;
  }
  // The chosen spelling, and where each of its pieces begins in the bytes
  // (true for one that is a token of its own).
  std::vector<Placed> pieces;
  size_t pos = 0;
  auto state = static_cast<size_t>(first);
  while (pos < n || choice_[at(pos, state)].next >= 0) {
    const Choice choice = choice_[at(pos, state)];
    if (choice.next < 0) {
      break;
    }
    if (choice.piece == kRaw) {
      pieces.push_back({.at = out.size(), .table = -1});
      while (pos < n && text.is_raw(pos)) {
        out.push_back(static_cast<uint8_t>(text.units[pos++]));
      }
    } else if (choice.piece >= 0) {
      const auto t = static_cast<uint16_t>(choice.piece >> 20);
      const Piece& piece = pieces_[t][static_cast<size_t>(choice.piece & ((1 << 20) - 1))];
      pieces.push_back({.at = out.size(), .table = t});
      out.insert(out.end(), piece.key.begin(), piece.key.end());
      pos += piece.entry->text.size();
      for (uint32_t k = 0; k < piece.entry->linked_count; ++k) {
        out.push_back(static_cast<uint8_t>(text.units[pos++]));
      }
    }
    state = static_cast<size_t>(choice.next);
    if (pos == n && ends[state]) {
      break;
    }
  }
  if (!ReadsBack(offset, after, start, states_[state], out, pieces)) {
    failure = {.kind = EncodeFailure::Kind::kReadsDifferently, .unit = 0};
    out.clear();
    return false;
  }
  return true;
}

bool SwitchEncoder::ReadsBack(int64_t offset,
                              std::span<const uint8_t> after,
                              const view::DecodeState& start,
                              const view::DecodeState& finish,
                              const std::vector<uint8_t>& out,
                              const std::vector<Placed>& pieces) {
  std::vector<uint8_t> bytes = out;
  bytes.insert(bytes.end(), after.begin(), after.end());
  view::Tokens tokens;
  view::DecodeState state = start;
  const int64_t stop =
      view::Decode(table_, bytes, offset, std::ssize(bytes), view::DataEnd::kHere, tokens, &state);
  if (stop != std::ssize(bytes) && stop < std::ssize(out)) {
    return false;
  }
  // Every piece begins a token there, one that ends where the next begins;
  // the bytes after them begin one, read in the table `finish` reads in.
  size_t t = 0;
  for (size_t k = 0; k <= pieces.size(); ++k) {
    const auto begin = static_cast<int64_t>(k < pieces.size() ? pieces[k].at : out.size());
    if (k == pieces.size() && after.empty()) {
      break;
    }
    while (t < tokens.size() && tokens[t].offset - offset < begin) {
      ++t;
    }
    if (t == tokens.size() || tokens[t].offset - offset != begin) {
      return false;
    }
    if (k == pieces.size()) {
      return tokens[t].table == finish.table();
    }
    // A piece of text is one token, read through its own table.
    const auto end = static_cast<int64_t>(k + 1 < pieces.size() ? pieces[k + 1].at : out.size());
    if (pieces[k].table >= 0 &&
        (tokens[t].length != end - begin || tokens[t].table != pieces[k].table)) {
      return false;
    }
  }
  return true;
}

}  // namespace tavro::script
