#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/translation_table.h"

namespace tavro::view {

// Turning bytes into the text the translation table gives them, as the text
// pane shows it. Every reader of "what the bytes say" (the page view, the
// cursor, search, script dumps) goes through Decode, so that they all agree.
//
// A token is the stretch of bytes that one piece of text stands for:
// - 256-field table: one byte and its entry ("." for an empty one), or two
//   bytes at an even offset whose small-kana placeholder joins them (PairText).
// - line-format table: the longest key that matches, then for a linked entry
//   the bytes that go with it; a byte no key matches is a token of its own.
//   One-byte tokens at an even offset and the one after it join as in the
//   256-field table when their texts are the small-kana placeholders.
//   In a file of several tables, a switch entry sends the tokens after it to
//   another table (DecodeState), an end token back to the first.

enum class TokenKind : uint8_t {
  kPlain,      // an entry's text (or two joined)
  kEnd,        // an end token (/KEY)
  kLineBreak,  // a line-break entry (*KEY): its text is "\n"
  kLinked,     // a linked entry: its label, then <$XX> for each byte with it
  kUnknown,    // a byte with no text: "."
  kSwitch,     // a switch to another table: its label, often none
};

// Where a decode of a file of several tables stands: the switches in force,
// innermost last, each with the tokens still to read through its table.
struct DecodeState {
  // A frame's `left` for a switch that lasts until its table lacks an entry.
  static constexpr int32_t kUntil = -1;
  struct Frame {
    uint16_t table = 0;
    int32_t left = 0;  // tokens still to read through it, or kUntil
    bool operator==(const Frame&) const = default;
  };
  std::array<Frame, table::LineTables::kMaxDepth> frames{};
  uint8_t depth = 0;

  // The table the next token is read through.
  uint16_t table() const { return depth == 0 ? 0 : frames[depth - 1].table; }
  bool operator==(const DecodeState& other) const {
    return depth == other.depth &&
           std::equal(frames.begin(), frames.begin() + depth, other.frames.begin());
  }
};

struct Token {
  int64_t offset = 0;  // of its first byte, as the caller counts offsets
  int32_t length = 0;  // bytes, at least 1
  TokenKind kind = TokenKind::kPlain;
  uint16_t table = 0;       // the table it was read through, in a file of several
  uint32_t text_begin = 0;  // where its text lies in Tokens::text()
  uint32_t text_size = 0;

  bool operator==(const Token&) const = default;
};

// The tokens of a decode and their texts, in UTF-8 (a 256-field entry's code
// page 437 characters from 0x80 up converted; line breaks as '\n'). Reused
// from one decode to the next, it allocates only when it grows.
class Tokens {
 public:
  void Clear() {
    list_.clear();
    text_.clear();
  }
  void Reserve(size_t tokens, size_t text_bytes) {
    list_.reserve(tokens);
    text_.reserve(text_bytes);
  }
  bool empty() const { return list_.empty(); }
  size_t size() const { return list_.size(); }
  const Token& operator[](size_t k) const { return list_[k]; }
  std::span<const Token> list() const { return list_; }
  std::string_view Text(const Token& token) const {
    return std::string_view(text_).substr(token.text_begin, token.text_size);
  }
  // All the texts one after another.
  std::string_view text() const { return text_; }

 private:
  friend class TokenWriter;
  std::vector<Token> list_;
  std::string text_;
};

// Whether the bytes handed to Decode are the end of the data.
enum class DataEnd {
  kHere,    // nothing follows: a token at the end takes what there is
  kGoesOn,  // more may follow: stop before a token the bytes may not hold whole
};

// Decodes `bytes`, whose first byte is at `first_offset`, from that byte on,
// appending a token to `out` for each token that begins before `begin_limit`
// (relative to `bytes`; pass bytes.size() for all). `first_offset` is what
// the tokens' offsets count from, and its parity decides the small-kana
// pairs. Returns where decoding stopped, relative to `bytes`: the start of
// the first token not decoded, so that the next call can go on from there.
// With DataEnd::kGoesOn it stops early at a token that could need bytes
// past the end (a longer key, a linked entry's bytes, a pair's second byte).
// `state`, when given, is where the decode stands at bytes[0] (by default
// the first table, no switch in force), and is left where it stopped.
int64_t Decode(const table::TranslationTable& table,
               std::span<const uint8_t> bytes,
               int64_t first_offset,
               int64_t begin_limit,
               DataEnd end,
               Tokens& out,
               DecodeState* state = nullptr);

// The length of the token Decode reads at `bytes[0]`, which lies at
// `offset` in the data (its parity decides the small-kana pairs), without
// its text; 0 when, with DataEnd::kGoesOn, the bytes may end too soon to
// tell, or there are none.
// `state`, when given, goes on past the token.
int32_t TokenLengthAt(const table::TranslationTable& table,
                      std::span<const uint8_t> bytes,
                      int64_t offset,
                      DataEnd end,
                      DecodeState* state = nullptr);

// Every state a decode can be in between two tokens, from the switches the
// tables hold: the frames each switch can leave, as deep as they nest, the
// first state none. `complete` is false when there were too many (64) to
// list them all.
std::vector<DecodeState> PossibleStates(const table::TranslationTable& table, bool& complete);

// The state once a token of `entry` (null: a byte no entry has), read in
// `state`, is done.
void AdvancePast(DecodeState& state, const table::LineEntry* entry);

}  // namespace tavro::view
