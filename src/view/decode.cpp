#include "view/decode.h"

#include <algorithm>

#include "base/hex.h"
#include "base/unicode.h"
#include "view/pair_text.h"

namespace tavro::view {

namespace {

using table::EntryKind;
using table::LineEntry;
using table::LineTable;

// A token found but not yet written out: its text as the table holds it.
struct Piece {
  int32_t length = 1;
  TokenKind kind = TokenKind::kUnknown;
  std::string_view text = ".";
  bool cp437 = false;                // a 256-field entry, still in code page 437
  uint32_t linked = 0;               // bytes taken after the key of a linked entry
  const LineEntry* entry = nullptr;  // a switch's
};

TokenKind KindOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::kEnd:
      return TokenKind::kEnd;
    case EntryKind::kLineBreak:
      return TokenKind::kLineBreak;
    case EntryKind::kLinked:
      return TokenKind::kLinked;
    case EntryKind::kSwitch:
      return TokenKind::kSwitch;
    case EntryKind::kPlain:
      break;
  }
  return TokenKind::kPlain;
}

// The table the next token is read through.
const LineTable* TableOf(const table::TranslationTable& table, const DecodeState& state) {
  return &table.line_tables()->tables[state.table()];
}

// The token at `bytes[pos]`, read in `state`, which a switch's "until bytes
// it lacks" may end first. False when the bytes may end too soon to tell
// (only with DataEnd::kGoesOn).
template <bool kSwitches>
bool PieceAt(const table::TranslationTable& table,
             std::span<const uint8_t> bytes,
             size_t pos,
             DataEnd end,
             DecodeState& state,
             Piece& piece) {
  const size_t rest = bytes.size() - pos;
  piece = Piece{};
  if (table.is_line_format()) {
    const LineEntry* entry = nullptr;
    for (;;) {
      const LineTable* lines = kSwitches ? TableOf(table, state) : table.lines();
      if (end == DataEnd::kGoesOn && rest < lines->max_key_length()) {
        return false;
      }
      entry = lines->Match(bytes.subspan(pos));
      if (!kSwitches || entry != nullptr || state.depth == 0 ||
          state.frames[state.depth - 1].left != DecodeState::kUntil) {
        break;
      }
      --state.depth;  // bytes the switched table lacks: back to the one before
    }
    if (entry == nullptr) {
      return true;
    }
    size_t linked = 0;
    if (entry->kind == EntryKind::kLinked) {
      linked = entry->linked_count;
      if (entry->key_length + linked > rest) {
        if (end == DataEnd::kGoesOn) {
          return false;
        }
        linked = rest - entry->key_length;  // a count past the end stops there
      }
    }
    piece.length = static_cast<int32_t>(entry->key_length + linked);
    piece.kind = KindOf(entry->kind);
    piece.text = entry->text;
    piece.linked = static_cast<uint32_t>(linked);
    piece.entry = entry;
    return true;
  }
  piece.cp437 = true;
  if (const std::string& entry = table.Entry(bytes[pos]); !entry.empty()) {
    piece.kind = TokenKind::kPlain;
    piece.text = entry;
  }
  return true;
}

// The state once the token `piece`, read in `state`, is done.
void Advance(DecodeState& state, const Piece& piece) {
  if (piece.kind == TokenKind::kEnd) {
    state.depth = 0;  // the string ends: back to the first table
    return;
  }
  if (state.depth > 0 && state.frames[state.depth - 1].left > 0) {
    --state.frames[state.depth - 1].left;
  }
  if (piece.kind == TokenKind::kSwitch && piece.entry->switch_count != table::kReturnAtOnce &&
      state.depth < state.frames.size()) {
    const int32_t count = piece.entry->switch_count;
    state.frames[state.depth++] = {
        .table = piece.entry->switch_table,
        .left = count == table::kUntilUnknown ? DecodeState::kUntil : count};
  }
  // Counts run down return, innermost first.
  while (state.depth > 0 && state.frames[state.depth - 1].left == 0) {
    --state.depth;
  }
}

// Whether two one-byte tokens may join as a small-kana pair in `state`: no
// count runs down between them.
bool PairsJoinIn(const DecodeState& state) {
  return state.depth == 0 || state.frames[state.depth - 1].left == DecodeState::kUntil;
}

bool MayJoin(const Piece& piece) {
  return piece.length == 1 && piece.kind != TokenKind::kLinked;
}

}  // namespace

// Appends tokens and their texts to a Tokens.
class TokenWriter {
 public:
  explicit TokenWriter(Tokens& out) : list_(out.list_), text_(out.text_) {}

  // `linked_bytes` begin with the first byte after a linked entry's key.
  void Add(int64_t offset,
           const Piece& piece,
           std::span<const uint8_t> linked_bytes,
           uint16_t table) {
    const size_t begin = text_.size();
    Append(piece.text, piece.cp437);
    for (uint8_t b : linked_bytes.first(piece.linked)) {
      base::AppendByteEscape(text_, b);
    }
    Push(offset, piece.length, piece.kind, begin, table);
  }

  void Joined(int64_t offset, const Piece& a, const Piece& b, uint16_t table) {
    const size_t begin = text_.size();
    Append(PairText(a.text, b.text), a.cp437);
    Push(offset, 2, TokenKind::kPlain, begin, table);
  }

 private:
  void Append(std::string_view text, bool cp437) {
    if (!cp437) {
      text_.append(text);
      return;
    }
    base::AppendUtf8FromCp437(text_, text, base::Cp437Controls::kAsIs);
  }

  void Push(int64_t offset, int32_t length, TokenKind kind, size_t begin, uint16_t table) {
    list_.push_back(Token{.offset = offset,
                          .length = length,
                          .kind = kind,
                          .table = table,
                          .text_begin = static_cast<uint32_t>(begin),
                          .text_size = static_cast<uint32_t>(text_.size() - begin)});
  }

  std::vector<Token>& list_;
  std::string& text_;
};

template <bool kSwitches>
int64_t DecodeWith(const table::TranslationTable& table,
                   std::span<const uint8_t> bytes,
                   int64_t first_offset,
                   int64_t begin_limit,
                   DataEnd end,
                   Tokens& out,
                   DecodeState& at) {
  TokenWriter writer(out);
  const size_t size = bytes.size();
  const size_t limit = std::min(static_cast<size_t>(std::max<int64_t>(begin_limit, 0)), size);
  size_t pos = 0;
  Piece a;
  Piece b;
  DecodeState scratch;
  while (pos < limit) {
    // What reading the token does to the state stays unseen until it is
    // written; without switches there is none.
    DecodeState& next = kSwitches ? scratch : at;
    if (kSwitches) {
      next = at;
    }
    if (!PieceAt<kSwitches>(table, bytes, pos, end, next, a)) {
      break;
    }
    const int64_t offset = first_offset + static_cast<int64_t>(pos);
    // A small-kana pair starts at an even offset, as the rows' pairs do.
    if (offset % 2 == 0 && MayJoin(a) && MayJoinAsFirst(a.text) &&
        (!kSwitches || PairsJoinIn(next))) {
      if (pos + 1 < size) {
        DecodeState second;
        if (kSwitches) {
          second = next;
        }
        if (!PieceAt<kSwitches>(table, bytes, pos + 1, end, kSwitches ? second : next, b)) {
          break;
        }
        if (MayJoin(b) && PairJoins(a.text, b.text) && (!kSwitches || second == next)) {
          writer.Joined(offset, a, b, kSwitches ? next.table() : 0);
          if (kSwitches) {
            Advance(next, a);
            at = next;
          }
          pos += 2;
          continue;
        }
      } else if (end == DataEnd::kGoesOn) {
        break;
      }
    }
    writer.Add(offset, a, bytes.subspan(pos + static_cast<size_t>(a.length) - a.linked),
               kSwitches ? next.table() : 0);
    if (kSwitches) {
      Advance(next, a);
      at = next;
    }
    pos += static_cast<size_t>(a.length);
  }
  return static_cast<int64_t>(pos);
}

int64_t Decode(const table::TranslationTable& table,
               std::span<const uint8_t> bytes,
               int64_t first_offset,
               int64_t begin_limit,
               DataEnd end,
               Tokens& out,
               DecodeState* state) {
  DecodeState own;
  DecodeState& at = state != nullptr ? *state : own;
  return table.has_switches()
             ? DecodeWith<true>(table, bytes, first_offset, begin_limit, end, out, at)
             : DecodeWith<false>(table, bytes, first_offset, begin_limit, end, out, at);
}

template <bool kSwitches>
int32_t TokenLengthWith(const table::TranslationTable& table,
                        std::span<const uint8_t> bytes,
                        int64_t offset,
                        DataEnd end,
                        DecodeState* state) {
  DecodeState own;
  DecodeState next = state != nullptr ? *state : own;
  Piece a;
  if (bytes.empty() || !PieceAt<kSwitches>(table, bytes, 0, end, next, a)) {
    return 0;
  }
  int32_t length = a.length;
  // As Decode joins a small-kana pair.
  if (offset % 2 == 0 && MayJoin(a) && MayJoinAsFirst(a.text) &&
      (!kSwitches || PairsJoinIn(next))) {
    if (bytes.size() > 1) {
      Piece b;
      DecodeState second = next;
      if (!PieceAt<kSwitches>(table, bytes, 1, end, second, b)) {
        return 0;
      }
      if (MayJoin(b) && PairJoins(a.text, b.text) && (!kSwitches || second == next)) {
        length = 2;
      }
    } else if (end == DataEnd::kGoesOn) {
      return 0;
    }
  }
  if (kSwitches && state != nullptr) {
    Advance(next, a);
    *state = next;
  }
  return length;
}

int32_t TokenLengthAt(const table::TranslationTable& table,
                      std::span<const uint8_t> bytes,
                      int64_t offset,
                      DataEnd end,
                      DecodeState* state) {
  return table.has_switches() ? TokenLengthWith<true>(table, bytes, offset, end, state)
                              : TokenLengthWith<false>(table, bytes, offset, end, state);
}

// Every state a decode can be in between two tokens, from the switches the
// tables hold: the frames each switch can leave, as deep as they nest.
// `complete` is false when there were too many to follow them all.
std::vector<DecodeState> PossibleStates(const table::TranslationTable& table, bool& complete) {
  constexpr size_t kMostStates = 64;
  std::vector<DecodeState> states(1);  // no switch in force
  complete = true;
  if (!table.has_switches()) {
    return states;
  }
  for (size_t k = 0; k < states.size(); ++k) {
    const DecodeState state = states[k];
    if (state.depth == table::LineTables::kMaxDepth) {
      continue;
    }
    for (const table::LineEntry& entry : table.line_tables()->tables[state.table()].entries()) {
      if (entry.kind != table::EntryKind::kSwitch || entry.switch_count == table::kReturnAtOnce) {
        continue;
      }
      // The frame below has counted the switch; it may be down to 0.
      DecodeState below = state;
      if (below.depth > 0 && below.frames[below.depth - 1].left > 0) {
        --below.frames[below.depth - 1].left;
      }
      const int32_t count = entry.switch_count;
      const bool until = count == table::kUntilUnknown;
      for (int32_t left = until ? DecodeState::kUntil : 1;
           left <= (until ? DecodeState::kUntil : count); ++left) {
        DecodeState next = below;
        next.frames[next.depth++] = {.table = entry.switch_table, .left = left};
        if (std::find(states.begin(), states.end(), next) != states.end()) {
          continue;
        }
        if (states.size() == kMostStates) {
          complete = false;
          return states;
        }
        states.push_back(next);
      }
    }
  }
  return states;
}

void AdvancePast(DecodeState& state, const table::LineEntry* entry) {
  Piece piece;
  piece.kind = entry == nullptr ? TokenKind::kUnknown : KindOf(entry->kind);
  piece.entry = entry;
  Advance(state, piece);
}

}  // namespace tavro::view
