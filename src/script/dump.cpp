#include "script/dump.h"

#include <algorithm>

#include "base/hex.h"
#include "script/encoder.h"
#include "script/script_format.h"
#include "view/decode.h"

namespace tavro::script {

namespace {

// The sink is given the script this much at a time.
constexpr size_t kFlushSize = size_t{1} << 20;
// A stream decodes this much at a time at most: the tokens of a chunk are
// still in the cache when they are read.
constexpr int64_t kMaxChunk = int64_t{1} << 16;

// The tokens of the bytes from one offset on, one at a time.
class TokenStream {
 public:
  TokenStream(const table::TranslationTable& table,
              std::span<const uint8_t> data,
              int64_t begin,
              int64_t end,
              int64_t first_chunk)
      : table_(table), data_(data), pos_(begin), end_(end), chunk_(first_chunk) {
    const table::LineTable* lines = table.lines();
    slack_ = static_cast<int64_t>(lines != nullptr ? lines->max_token_length() : 1) + 2;
  }

  // The next token and its text, or false at the end.
  bool Next(view::Token& token, std::string_view& text) {
    if (next_ == tokens_.size()) {
      if (!Fill()) {
        return false;
      }
    }
    token = tokens_[next_];
    text = tokens_.Text(token);
    ++next_;
    return true;
  }

 private:
  bool Fill() {
    tokens_.Clear();
    next_ = 0;
    if (pos_ >= end_) {
      return false;
    }
    const int64_t size = std::min(end_ - pos_, chunk_ + slack_);
    const view::DataEnd at_end =
        pos_ + size == end_ ? view::DataEnd::kHere : view::DataEnd::kGoesOn;
    const int64_t limit = std::min(size, chunk_);
    pos_ +=
        view::Decode(table_, data_.subspan(static_cast<size_t>(pos_), static_cast<size_t>(size)),
                     pos_, limit, at_end, tokens_);
    chunk_ = std::min(chunk_ * 2, kMaxChunk);
    return !tokens_.empty();
  }

  const table::TranslationTable& table_;
  std::span<const uint8_t> data_;
  int64_t pos_;
  int64_t end_;
  int64_t chunk_;
  int64_t slack_ = 2;
  view::Tokens tokens_;
  size_t next_ = 0;
};

// Control characters would break the script's lines or drive a terminal:
// anything below a blank but the line break and the tab, DEL, and C1.
bool HasControls(std::string_view text) {
  for (size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<uint8_t>(text[k]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      return true;
    }
    if (c == 0xC2 && k + 1 < text.size() && static_cast<uint8_t>(text[k + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

class Dumper {
 public:
  Dumper(const table::TranslationTable& table,
         std::span<const uint8_t> data,
         const DumpOptions& options,
         const std::function<void(std::string_view)>& sink)
      : table_(table), data_(data), options_(options), sink_(sink), encoder_(table) {
    for (uint8_t b : options.end_bytes) {
      ends_[b] = true;
    }
  }

  void Run() {
    out_ = ScriptPreamble(options_.file_name, options_.table_name);
    if (options_.pointers) {
      out_ += PointersLine(*options_.pointers);
    }
    out_ += '\n';
    if (options_.pointers) {
      DumpPointed(*options_.pointers);
    } else {
      DumpRange();
    }
    sink_(out_);
  }

 private:
  struct Piece {
    int64_t offset;
    int32_t length;
    uint32_t text_begin;
    uint32_t text_size;
    bool plain;   // has text that can stand in the script
    bool linked;  // a linked entry, whose bytes may have been cut short
  };

  bool EndsString(const view::Token& token) const {
    return token.kind == view::TokenKind::kEnd ||
           (token.length == 1 && ends_[data_[static_cast<size_t>(token.offset)]]);
  }

  void Add(const view::Token& token, std::string_view text) {
    if (begin_ < 0) {
      begin_ = token.offset;
      direct_ = encoder_.unique_spelling();
      rebuild_ = false;
      body_.clear();
    }
    end_ = token.offset + token.length;
    if (direct_) {
      if (!AppendDirect(token, text)) {
        direct_ = false;
        rebuild_ = true;  // the pieces are read again at the end
      }
      return;
    }
    if (!rebuild_) {
      AddPiece(token, text);
    }
  }

  void AddPiece(const view::Token& token, std::string_view text) {
    const bool plain =
        token.kind != view::TokenKind::kUnknown && !text.empty() && !HasControls(text);
    pieces_.push_back({.offset = token.offset,
                       .length = token.length,
                       .text_begin = static_cast<uint32_t>(texts_.size()),
                       .text_size = static_cast<uint32_t>(text.size()),
                       .plain = plain,
                       .linked = token.kind == view::TokenKind::kLinked});
    texts_.append(text);
  }

  // Where each text has one spelling, which is its entry's bytes, a token's
  // text can go out as it is read. False for a text with a '<', which might
  // make an escape with what follows.
  bool AppendDirect(const view::Token& token, std::string_view text) {
    if (token.kind == view::TokenKind::kLinked) {
      return false;  // the file or the range may end before its bytes do
    }
    bool plain = token.kind != view::TokenKind::kUnknown && !text.empty();
    for (size_t k = 0; plain && k < text.size(); ++k) {
      const auto c = static_cast<uint8_t>(text[k]);
      if (c == '<') {
        return false;
      }
      if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F ||
          (c == 0xC2 && k + 1 < text.size() && static_cast<uint8_t>(text[k + 1]) < 0xA0)) {
        plain = false;
      }
    }
    if (plain) {
      body_.append(text);
      return true;
    }
    for (int32_t b = 0; b < token.length; ++b) {
      base::AppendByteEscape(body_, data_[static_cast<size_t>(token.offset + b)]);
    }
    return true;
  }

  // The pieces of the string read again, for a string whose text could not
  // go out as it was read.
  void Rebuild() {
    TokenStream stream(table_, data_, begin_, end_, 64);
    view::Token token;
    std::string_view text;
    while (stream.Next(token, text)) {
      AddPiece(token, text);
    }
  }

  void DumpRange() {
    const auto size = static_cast<int64_t>(data_.size());
    const int64_t end = std::min(options_.to.value_or(size), size);
    if (options_.from > size || (options_.to && *options_.to < options_.from)) {
      throw DumpError("the range is not inside the file");
    }
    TokenStream stream(table_, data_, options_.from, end, kMaxChunk);
    view::Token token;
    std::string_view text;
    while (stream.Next(token, text)) {
      Add(token, text);
      if (EndsString(token)) {
        Flush(std::nullopt);
      }
    }
    Flush(std::nullopt);
  }

  void DumpPointed(const PointerTable& pointers) {
    const auto size = static_cast<int64_t>(data_.size());
    if (pointers.end() > size) {
      throw DumpError("the pointer table runs past the end of the file");
    }
    std::vector<int64_t> targets;
    for (int64_t k = 0; k < pointers.count; ++k) {
      const int64_t at = pointers.PointerOffset(k);
      const int64_t target =
          ReadPointer(pointers, data_.subspan(static_cast<size_t>(at))) + pointers.base;
      if (target < 0 || target >= size) {
        throw DumpError("pointer " + std::to_string(k) + " points outside the file");
      }
      targets.push_back(target);
    }
    std::vector<int64_t> sorted = targets;
    std::sort(sorted.begin(), sorted.end());
    for (int64_t k = 0; k < pointers.count; ++k) {
      const int64_t start = targets[static_cast<size_t>(k)];
      auto next = std::upper_bound(sorted.begin(), sorted.end(), start);
      const int64_t limit = next == sorted.end() ? size : *next;
      // Most strings are short: a small first chunk, doubling.
      TokenStream stream(table_, data_, start, size, 64);
      view::Token token;
      std::string_view text;
      while (stream.Next(token, text)) {
        Add(token, text);
        if (EndsString(token) || token.offset + token.length >= limit) {
          break;
        }
      }
      Flush(k);
    }
  }

  // The script text of the pieces, each escaped or not.
  // Renders the pieces; true when the text is sure to give the bytes back
  // without trying: each text has one spelling, which is its own bytes, and
  // no "<$" in the text can be read as an escape.
  bool Render() {
    rendered_.Clear();
    for (size_t k = 0; k < pieces_.size(); ++k) {
      const Piece& piece = pieces_[k];
      if (piece.plain && !escaped_[k]) {
        rendered_.AddChars(std::string_view(texts_).substr(piece.text_begin, piece.text_size));
        continue;
      }
      for (int32_t b = 0; b < piece.length; ++b) {
        rendered_.AddRaw(data_[static_cast<size_t>(piece.offset + b)]);
      }
    }
    if (encoder_.unique_spelling() && !HasEscapeStart(rendered_) &&
        std::none_of(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.linked; })) {
      return true;
    }
    // What a reader of the script gets back from these lines.
    lines_.clear();
    AppendTextLines(rendered_, "", lines_);
    parsed_.Clear();
    for (size_t pos = 0; pos < lines_.size();) {
      const size_t end = lines_.find('\n', pos);
      if (pos != 0) {
        parsed_.AddChars("\n");
      }
      ParseTextLine(std::string_view(lines_).substr(pos, end - pos), parsed_);
      pos = end + 1;
    }
    return false;
  }

  static bool HasEscapeStart(const ScriptText& text) {
    for (size_t k = text.units.find("<$"); k != std::string::npos;
         k = text.units.find("<$", k + 1)) {
      if (!text.is_raw(k) && !text.is_raw(k + 1)) {
        return true;
      }
    }
    return false;
  }

  // The piece that holds byte `offset` of the string, or the last one.
  size_t PieceAt(int64_t offset) const {
    size_t k = 0;
    while (k + 1 < pieces_.size() && pieces_[k + 1].offset <= offset) {
      ++k;
    }
    return k;
  }

  // Escapes one more piece at or before `k`; false when all are escaped.
  bool EscapeAtOrBefore(size_t k) {
    for (size_t j = k + 1; j-- > 0;) {
      if (pieces_[j].plain && !escaped_[j]) {
        escaped_[j] = true;
        return true;
      }
    }
    for (size_t j = k + 1; j < pieces_.size(); ++j) {
      if (pieces_[j].plain && !escaped_[j]) {
        escaped_[j] = true;
        return true;
      }
    }
    return false;
  }

  void Flush(std::optional<int64_t> pointer) {
    if (begin_ < 0) {
      return;
    }
    ScriptString string;
    string.pointer = pointer;
    string.offset = begin_;
    string.length = end_ - begin_;
    AppendHeaderLine(string, options_.pointers, out_);
    if (direct_) {
      AppendPrefixed("# ");
      AppendPrefixed("> ");
      Finish();
      return;
    }
    if (rebuild_) {
      Rebuild();
    }
    const auto original =
        data_.subspan(static_cast<size_t>(string.offset), static_cast<size_t>(string.length));
    escaped_.assign(pieces_.size(), false);
    encoder_.ClearPreference();
    for (const Piece& piece : pieces_) {
      encoder_.PreferToken(
          data_.subspan(static_cast<size_t>(piece.offset), static_cast<size_t>(piece.length)));
    }
    for (;;) {
      if (Render()) {
        break;
      }
      EncodeFailure failure;
      // Bytes equal to the old ones read as the old text: no need to decode them.
      if (encoder_.Encode(parsed_, string.offset, {}, bytes_, failure, false)) {
        auto diff = std::mismatch(bytes_.begin(), bytes_.end(), original.begin(), original.end());
        if (diff.first == bytes_.end() && diff.second == original.end()) {
          break;
        }
        const int64_t at = string.offset + (diff.first - bytes_.begin());
        if (!EscapeAtOrBefore(PieceAt(at))) {
          break;
        }
        continue;
      }
      // The character that failed, found among the pieces by its unit.
      size_t unit = 0;
      size_t k = 0;
      for (; k < pieces_.size(); ++k) {
        unit += pieces_[k].plain && !escaped_[k] ? pieces_[k].text_size
                                                 : static_cast<size_t>(pieces_[k].length);
        if (unit > failure.unit) {
          break;
        }
      }
      if (!EscapeAtOrBefore(std::min(k, pieces_.size() - 1))) {
        break;
      }
    }
    AppendTextLines(rendered_, "# ", out_);
    AppendTextLines(rendered_, "> ", out_);
    Finish();
  }

  // The body's lines, each begun with `prefix`.
  void AppendPrefixed(std::string_view prefix) {
    if (body_.empty()) {
      return;
    }
    out_.append(prefix);
    size_t pos = 0;
    for (size_t end = body_.find('\n'); end != std::string::npos; end = body_.find('\n', pos)) {
      out_.append(body_, pos, end + 1 - pos);
      out_.append(prefix);
      pos = end + 1;
    }
    out_.append(body_, pos);
    out_ += '\n';
  }

  void Finish() {
    out_ += '\n';
    pieces_.clear();
    texts_.clear();
    begin_ = -1;
    if (out_.size() >= kFlushSize) {
      sink_(out_);
      out_.clear();
    }
  }

  const table::TranslationTable& table_;
  std::span<const uint8_t> data_;
  const DumpOptions& options_;
  const std::function<void(std::string_view)>& sink_;
  Encoder encoder_;
  std::array<bool, 256> ends_{};

  std::vector<Piece> pieces_;  // of the string being read
  std::string texts_;
  std::vector<bool> escaped_;
  ScriptText rendered_;
  ScriptText parsed_;
  std::string lines_;
  std::string body_;
  // The string being read: its bytes, and whether its text goes out as read.
  int64_t begin_ = -1;
  int64_t end_ = 0;
  bool direct_ = false;
  bool rebuild_ = false;
  std::vector<uint8_t> bytes_;
  std::string out_;
};

}  // namespace

void DumpScript(const table::TranslationTable& table,
                std::span<const uint8_t> data,
                const DumpOptions& options,
                const std::function<void(std::string_view)>& sink) {
  Dumper(table, data, options, sink).Run();
}

}  // namespace tavro::script
