#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "script/script_format.h"
#include "view/decode.h"

namespace tavro::script {

// The script text of a string's tokens, the one way dump writes it and the
// way insert reads the original bytes again to see whether a string was
// changed. A token shows its text where it has one that a script line can
// hold; otherwise its bytes stand as <$XX> escapes: a byte without text, a
// text with control characters, and a text whose characters would read as
// an escape with those beside it. A linked entry shows its label, then the
// bytes that go with it as escapes; one cut short by the data's end, which
// no spelling of its label gives back, stands as its bytes. A switch
// without a label is left out before a token shown as characters, which
// the encoder can only spell through it again; before bytes, or at the
// end, it stands as its own bytes, so that no byte of a string is lost.
class TextBuilder {
 public:
  explicit TextBuilder(const table::TranslationTable& table) : table_(table) {}
  void Clear();
  // Adds the token `token`, whose text is `text` and whose bytes are `bytes`.
  void Add(const view::Token& token, std::string_view text, std::span<const uint8_t> bytes);
  // The text of the tokens added, the switches still waiting at its end
  // written as their bytes.
  const ScriptText& Finish();

 private:
  struct Added {
    size_t first_unit = 0;
    // Its bytes: most tokens are short enough to be kept in place.
    std::array<uint8_t, 16> short_bytes{};
    std::vector<uint8_t> long_bytes;
    size_t size = 0;
    void Keep(std::span<const uint8_t> token_bytes) {
      size = token_bytes.size();
      if (size <= short_bytes.size()) {
        std::copy(token_bytes.begin(), token_bytes.end(), short_bytes.begin());
      } else {
        long_bytes.assign(token_bytes.begin(), token_bytes.end());
      }
    }
    std::span<const uint8_t> bytes() const {
      return size <= short_bytes.size() ? std::span<const uint8_t>(short_bytes).first(size)
                                        : std::span<const uint8_t>(long_bytes);
    }
  };
  void AppendRaw(std::span<const uint8_t> bytes);
  void Append(view::TokenKind kind, std::string_view text, std::span<const uint8_t> bytes);
  // When characters added from unit `from` on close an escape made of
  // characters, the token whose text holds its '<' goes out as its bytes
  // instead.
  void BreakEscapes(size_t from);

  bool CutShort(std::span<const uint8_t> bytes) const;
  // Whether the switch `token` changes the table (one that only shows its
  // label does not, and no spelling of the text puts it back).
  bool Switches(const view::Token& token, std::span<const uint8_t> bytes) const;

  // An escape takes five characters: the tokens that can hold one.
  static constexpr size_t kRecent = 6;
  // The k-th of the last tokens added, oldest first.
  Added& Recent(size_t k) { return recent_[(first_ + k) % kRecent]; }

  const table::TranslationTable& table_;
  ScriptText text_;
  // The last tokens added, as many as an escape can span: a ring, so that a
  // token costs neither a move of the others nor an allocation.
  std::array<Added, kRecent> recent_;
  size_t first_ = 0;  // the oldest
  size_t count_ = 0;
  ScriptText tail_;  // what follows a token that goes out as its bytes instead
  // The bytes of the switches without a label added since the last token
  // shown: they go out as bytes unless the next token shows as characters.
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> joined_;  // a switch's bytes and the token's after it
};

// The script text of the bytes `bytes` (at `offset` in the file) of a string
// closed by `end` (empty for none): decoded through `table` as if the data
// stopped after the end. Dump reads a string with more of the file in view,
// which gives the same tokens: the decoder takes the longest key that fits,
// and a string's last token ends where the string does.
// The text is built in `builder` (for its buffers, kept from call to call)
// and is its Finish() until the next call.
const ScriptText& TextOfBytes(TextBuilder& builder,
                              const table::TranslationTable& table,
                              std::span<const uint8_t> bytes,
                              std::span<const uint8_t> end,
                              int64_t offset);

}  // namespace tavro::script
