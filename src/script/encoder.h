#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/script_format.h"
#include "script/switch_encoder.h"
#include "table/translation_table.h"
#include "view/decode.h"

namespace tavro::script {

// Why a text could not be encoded.
struct EncodeFailure {
  enum class Kind : uint8_t {
    kNoEntry,           // no entry spells the character at `unit`
    kReadsDifferently,  // every spelling decodes back to other text
  };
  Kind kind = Kind::kNoEntry;
  size_t unit = 0;
};

// Turns script text back into bytes through a table: the shortest byte
// string whose decoding gives exactly that text, raw bytes copied as they
// are. The choice is a dynamic programme over the text from its end: at each
// place, every entry whose text begins there, and for each the shortest
// spelling of the rest. A choice whose bytes would decode as another token
// with what follows (a longer key, a small-kana pair) is passed over, and
// the result is decoded back to confirm it.
class Encoder {
 public:
  explicit Encoder(const table::TranslationTable& table);

  // Encodes `text` for bytes that begin at `offset` in the file (its parity
  // decides where small-kana pairs may stand) and are followed by `after`
  // (padding, which must not read together with the text's last token).
  // True with the bytes in `out`; false with the reason in `failure`.
  // `read_back` false leaves out the final decoding, for a caller that
  // compares the bytes with ones it knows to read as the text.
  //
  // Through tables that switch, the text begins in `start` (by default the
  // first table, no switch in force) and ends in `finish` (likewise), and
  // the switches are chosen with the rest (SwitchEncoder). `after_ends`:
  // `after` is the end that closes a string, which closes it in whatever
  // table reads it as a token of its own, so the text may end there too.
  bool Encode(const ScriptText& text,
              int64_t offset,
              std::span<const uint8_t> after,
              std::vector<uint8_t>& out,
              EncodeFailure& failure,
              bool read_back = true,
              const view::DecodeState& start = {},
              const view::DecodeState& finish = {},
              bool after_ends = false);

  // Of the spellings of equal length, Encode takes those with the most
  // pieces that the decoding of `bytes` (at `offset`) has, until the next
  // call: text left as it was keeps the bytes it had.
  void Prefer(std::span<const uint8_t> bytes, int64_t offset);
  // The same a token at a time: forget the old preference, then name each
  // token's bytes.
  void ClearPreference() { ++epoch_; }
  void PreferToken(std::span<const uint8_t> token) {
    if (unique_spelling_) {
      return;  // there is nothing to choose between
    }
    auto it = by_bytes_.find(BytesId(token));
    if (it != by_bytes_.end()) {
      for (uint32_t id : it->second) {
        Mark(id);
      }
    }
  }

  // Whether each text has one spelling at most, and that spelling is the
  // bytes of the entry whose text it is.
  bool unique_spelling() const { return unique_spelling_; }

  // Whether small-kana pairs make an encoding hold only at its parity.
  bool parity_matters() const { return parity_matters_; }

  // The byte of the table's single-blank entry, if it has one.
  std::optional<uint8_t> BlankByte() const { return blank_; }

 private:
  struct Piece {
    std::string bytes;  // its key, or the two bytes of a pair
    uint32_t text_size = 0;
    uint32_t linked = 0;  // raw units taken after the text (a linked entry)
    bool check = false;   // its bytes may read differently with what follows
    bool pair = false;    // a small-kana pair: only at an even offset
    // Passed over for an earlier piece of its text whose bytes are as long
    // and always fit: it wins only when preferred and that one is not.
    bool tie_loser = false;
    uint32_t node = 0;   // where its text ends in the tree
    uint32_t index = 0;  // its place in the node's pieces
  };
  struct Node {
    std::vector<std::pair<uint8_t, uint32_t>> children;
    int32_t dense = -1;  // its children in dense_, for a node with many
    int32_t first = -1;  // its first piece
    std::vector<uint32_t> pieces;
    // The pieces that may be the shortest: none whose bytes are longer than
    // those of an earlier piece that always fits (with parity, one as long
    // at the same parity); texts that many keys share give one here.
    std::vector<uint32_t> contenders;
  };
  // The earliest preferred tie loser of a node, for the epoch it names.
  struct NodePreference {
    uint32_t epoch = 0;
    uint32_t id = 0;
  };
  void Mark(uint32_t id) {
    preferred_[id] = epoch_;
    const Piece& piece = pieces_[id];
    if (piece.tie_loser) {
      NodePreference& node = node_preferred_[piece.node];
      if (node.epoch != epoch_ || piece.index < pieces_[node.id].index) {
        node = {.epoch = epoch_, .id = id};
      }
    }
  }
  // The contenders of a node that may be chosen: the preferred tie loser,
  // if any, in its place among them.
  template <typename Visit>
  void ForEachContender(uint32_t node, size_t k, Visit&& visit) const;
  void FindContenders();
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kRawRun = -2;

  void AddPiece(std::string_view text, Piece piece);
  uint32_t Child(uint32_t node, uint8_t byte) const;
  // Calls visit(piece id, k) for every piece whose text the units from `i`
  // on begin with, k being the unit after that text; with `contenders_only`,
  // only for those that may be the shortest spelling (ForEachContender).
  template <bool contenders_only, typename Visit>
  void ForEachPieceAt(const ScriptText& text, size_t i, Visit&& visit) const;
  // Whether the `linked` raw bytes a linked entry takes stand at unit k.
  bool LinkedFit(const ScriptText& text, size_t k, uint32_t linked) const {
    return linked == 0 || (k < text.size() && text.is_raw(k) && run_end_[k] >= k + linked);
  }
  // Follows the chosen spelling from (pos, parity), taking `first` (unless
  // kNone) in place of the first choice; visit(chosen, pos, length) until it
  // returns false.
  template <typename Visit>
  void Walk(const ScriptText& text, size_t pos, int parity, int32_t first, Visit&& visit) const;
  // Appends up to `count` bytes of that spelling, then of what follows the text.
  void AppendChosen(const ScriptText& text,
                    size_t pos,
                    int parity,
                    int32_t first,
                    size_t count,
                    std::string& out) const;
  // Whether `head`, followed by the spelling from `next`, decodes with a
  // token ending where `head` ends (and as one token, with `one_token`).
  bool Fits(std::string_view head,
            int parity,
            const ScriptText& text,
            size_t next,
            int next_parity,
            int32_t first,
            bool one_token);
  // The best spelling from `next` whose first piece lets `head` fit, with
  // that piece in `alternative`.
  int64_t Alternative(const ScriptText& text,
                      std::string_view head,
                      int parity,
                      size_t next,
                      size_t next_q,
                      bool one_token,
                      int32_t& alternative);
  bool EncodeUnique(const ScriptText& text, std::vector<uint8_t>& out, EncodeFailure& failure);
  void BuildShortPieces();
  size_t FurthestReach(const ScriptText& text) const;
  bool RawRunsReadBack(std::span<const uint8_t> after, const std::vector<uint8_t>& bytes);
  bool ReadsBack(const ScriptText& text,
                 int parity,
                 std::span<const uint8_t> after,
                 const std::vector<uint8_t>& bytes);

  const table::TranslationTable& table_;
  std::unique_ptr<SwitchEncoder> switches_;  // for tables that switch
  std::vector<Piece> pieces_;
  std::vector<Node> nodes_;
  std::array<uint32_t, 256> root_{};  // the root's children, 0 for none
  bool parity_matters_ = false;
  // Every text has one entry and none begins another: a text has at most
  // one spelling, found by reading it from the start.
  bool unique_spelling_ = false;
  // Some entry's bytes may read as another token with what follows.
  bool any_check_ = false;
  size_t lookahead_ = 2;
  std::optional<uint8_t> blank_;
  // A number for a token's bytes; two long keys may share one, which only
  // changes which of two equal spellings is taken.
  static uint64_t BytesId(std::span<const uint8_t> bytes) {
    uint64_t id = bytes.size();
    for (uint8_t b : bytes) {
      id = (id << 8 | id >> 56) ^ b;
    }
    return id;
  }
  static std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }
  std::unordered_map<uint64_t, std::vector<uint32_t>> by_bytes_;
  struct Spelling {
    uint64_t key = 0;  // its bytes, in order from the lowest address
    uint32_t key_size = 0;
    uint32_t linked = 0;
  };
  std::vector<Spelling> spellings_;  // by piece, as pieces_
  static void AppendKey(const Spelling& piece, std::vector<uint8_t>& out) {
    uint64_t key = piece.key;
    for (uint32_t b = 0; b < piece.key_size; ++b, key >>= 8) {
      out.push_back(static_cast<uint8_t>(key));
    }
  }
  struct NodeHot {
    int32_t first = -1;  // its first piece
    int32_t dense = -1;  // its children in dense_
  };
  std::vector<NodeHot> node_hot_;  // by node, as nodes_
  // With one spelling each, the pieces whose texts are four units or fewer
  // and whose keys are four bytes or fewer, found by their text in a probe
  // or two rather than a walk of the tree with a load waiting on the last at
  // every unit. A slot holds all the insert needs, so one load serves.
  struct ShortSlot {
    uint32_t text = 0;  // units from the lowest
    uint32_t key = 0;   // bytes from the lowest
    int32_t piece = kNone;
    uint8_t length = 0;  // of the text; 0 for none
    uint8_t key_size = 0;
  };
  size_t ShortSlotOf(uint32_t text, uint32_t length) const {
    const uint64_t key = static_cast<uint64_t>(length) << 32 | text;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> short_shift_);
  }
  // The slot of the piece whose text begins `window` (units from the lowest,
  // raw ones marked in `raws`), with its text's length in `length`, or null.
  [[gnu::always_inline]] inline const ShortSlot* ShortPiece(uint32_t window,
                                                            uint32_t raws,
                                                            uint32_t& length) const;
  std::vector<ShortSlot> short_;
  int short_shift_ = 64;
  // By first unit, bit L-1 for a short text of L units that begins with it:
  // most lengths need no probe.
  std::array<uint8_t, 256> short_lengths_{};
  std::vector<std::pair<size_t, size_t>> raw_runs_;  // where and how long, in the bytes
  std::vector<std::array<uint32_t, 256>> dense_;
  std::vector<uint32_t> preferred_;             // epoch_ for a preferred piece
  std::vector<NodePreference> node_preferred_;  // by node
  uint32_t epoch_ = 1;

  // Reused from one call to the next.
  std::vector<int64_t> best_;
  std::vector<int32_t> choice_;
  std::vector<int32_t> override_;  // the follower a choice needs, or kNone
  std::span<const uint8_t> after_;
  std::vector<uint32_t> run_end_;
  std::vector<size_t> boundaries_;
  std::string scratch_;
  std::string head_;
  view::Tokens tokens_;
};

}  // namespace tavro::script
