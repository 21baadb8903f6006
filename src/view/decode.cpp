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
  bool cp437 = false;   // a 256-field entry, still in code page 437
  uint32_t linked = 0;  // bytes taken after the key of a linked entry
};

TokenKind KindOf(EntryKind kind) {
  switch (kind) {
    case EntryKind::kEnd:
      return TokenKind::kEnd;
    case EntryKind::kLineBreak:
      return TokenKind::kLineBreak;
    case EntryKind::kLinked:
      return TokenKind::kLinked;
    case EntryKind::kPlain:
      break;
  }
  return TokenKind::kPlain;
}

// The token at `bytes[pos]`. False when the bytes may end too soon to tell
// (only with DataEnd::kGoesOn).
bool PieceAt(const table::TranslationTable& table,
             std::span<const uint8_t> bytes,
             size_t pos,
             DataEnd end,
             Piece& piece) {
  const size_t rest = bytes.size() - pos;
  piece = Piece{};
  if (const LineTable* lines = table.lines()) {
    if (end == DataEnd::kGoesOn && rest < lines->max_key_length()) {
      return false;
    }
    const LineEntry* entry = lines->Match(bytes.subspan(pos));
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
    return true;
  }
  piece.cp437 = true;
  if (const std::string& entry = table.Entry(bytes[pos]); !entry.empty()) {
    piece.kind = TokenKind::kPlain;
    piece.text = entry;
  }
  return true;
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
  void Add(int64_t offset, const Piece& piece, std::span<const uint8_t> linked_bytes) {
    const size_t begin = text_.size();
    Append(piece.text, piece.cp437);
    for (uint8_t b : linked_bytes.first(piece.linked)) {
      base::AppendByteEscape(text_, b);
    }
    Push(offset, piece.length, piece.kind, begin);
  }

  void Joined(int64_t offset, const Piece& a, const Piece& b) {
    const size_t begin = text_.size();
    Append(PairText(a.text, b.text), a.cp437);
    Push(offset, 2, TokenKind::kPlain, begin);
  }

 private:
  void Append(std::string_view text, bool cp437) {
    if (!cp437) {
      text_.append(text);
      return;
    }
    base::AppendUtf8FromCp437(text_, text, base::Cp437Controls::kAsIs);
  }

  void Push(int64_t offset, int32_t length, TokenKind kind, size_t begin) {
    list_.push_back(Token{.offset = offset,
                          .length = length,
                          .kind = kind,
                          .text_begin = static_cast<uint32_t>(begin),
                          .text_size = static_cast<uint32_t>(text_.size() - begin)});
  }

  std::vector<Token>& list_;
  std::string& text_;
};

int64_t Decode(const table::TranslationTable& table,
               std::span<const uint8_t> bytes,
               int64_t first_offset,
               int64_t begin_limit,
               DataEnd end,
               Tokens& out) {
  TokenWriter writer(out);
  const size_t size = bytes.size();
  const size_t limit = std::min(static_cast<size_t>(std::max<int64_t>(begin_limit, 0)), size);
  size_t pos = 0;
  Piece a;
  Piece b;
  while (pos < limit) {
    if (!PieceAt(table, bytes, pos, end, a)) {
      break;
    }
    const int64_t offset = first_offset + static_cast<int64_t>(pos);
    // A small-kana pair starts at an even offset, as the rows' pairs do.
    if (offset % 2 == 0 && MayJoin(a) && MayJoinAsFirst(a.text)) {
      if (pos + 1 < size) {
        if (!PieceAt(table, bytes, pos + 1, end, b)) {
          break;
        }
        if (MayJoin(b) && PairJoins(a.text, b.text)) {
          writer.Joined(offset, a, b);
          pos += 2;
          continue;
        }
      } else if (end == DataEnd::kGoesOn) {
        break;
      }
    }
    writer.Add(offset, a, bytes.subspan(pos + static_cast<size_t>(a.length) - a.linked));
    pos += static_cast<size_t>(a.length);
  }
  return static_cast<int64_t>(pos);
}

int32_t TokenLengthAt(const table::TranslationTable& table,
                      std::span<const uint8_t> bytes,
                      int64_t offset,
                      DataEnd end) {
  Piece a;
  if (bytes.empty() || !PieceAt(table, bytes, 0, end, a)) {
    return 0;
  }
  // As Decode joins a small-kana pair.
  if (offset % 2 == 0 && MayJoin(a) && MayJoinAsFirst(a.text)) {
    if (bytes.size() > 1) {
      Piece b;
      if (!PieceAt(table, bytes, 1, end, b)) {
        return 0;
      }
      if (MayJoin(b) && PairJoins(a.text, b.text)) {
        return 2;
      }
    } else if (end == DataEnd::kGoesOn) {
      return 0;
    }
  }
  return a.length;
}

}  // namespace tavro::view
