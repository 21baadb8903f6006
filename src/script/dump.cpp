#include "script/dump.h"

#include <algorithm>
#include <map>

#include "script/script_format.h"
#include "script/string_text.h"
#include "view/decode.h"
#include "view/token_starts.h"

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
              int64_t first_chunk,
              const view::DecodeState& state = {})
      : table_(table), data_(data), pos_(begin), end_(end), chunk_(first_chunk), state_(state) {
    if (const table::LineTables* tables = table.line_tables()) {
      for (const table::LineTable& lines : tables->tables) {
        slack_ = std::max(slack_, static_cast<int64_t>(lines.max_token_length()) + 2);
      }
    }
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
                     pos_, limit, at_end, tokens_, &state_);
    chunk_ = std::min(chunk_ * 2, kMaxChunk);
    return !tokens_.empty();
  }

  const table::TranslationTable& table_;
  std::span<const uint8_t> data_;
  int64_t pos_;
  int64_t end_;
  int64_t chunk_;
  view::DecodeState state_;
  int64_t slack_ = 3;
  view::Tokens tokens_;
  size_t next_ = 0;
};

class Dumper {
 public:
  Dumper(const table::TranslationTable& table,
         std::span<const uint8_t> data,
         const DumpOptions& options,
         const std::function<void(std::string_view)>& sink)
      : table_(table), data_(data), options_(options), sink_(sink), text_(table) {
    for (uint8_t b : options.end_bytes) {
      ends_[b] = true;
    }
  }

  void Run() {
    out_ = ScriptPreamble(options_.file_name, options_.table_name);
    for (const PointerTable& table : options_.pointers.tables) {
      out_ += PointersLine(table);
    }
    out_ += '\n';
    if (!options_.pointers.empty()) {
      DumpPointed(options_.pointers);
    } else {
      DumpRange();
    }
    sink_(out_);
  }

 private:
  bool EndsString(const view::Token& token) const {
    return token.kind == view::TokenKind::kEnd ||
           (token.length == 1 && ends_[data_[static_cast<size_t>(token.offset)]]);
  }

  std::span<const uint8_t> BytesOf(const view::Token& token) const {
    return data_.subspan(static_cast<size_t>(token.offset), static_cast<size_t>(token.length));
  }

  // A token of the string being read: its text, or its bytes as the end
  // that closes the string.
  void Add(const view::Token& token, std::string_view text) {
    if (begin_ < 0) {
      begin_ = token.offset;
      text_.Clear();
    }
    end_ = token.offset + token.length;
    text_.Add(token, text, BytesOf(token));
  }

  void DumpRange() {
    const auto size = static_cast<int64_t>(data_.size());
    const int64_t end = std::min(options_.to.value_or(size), size);
    if (options_.from > size || (options_.to && *options_.to < options_.from)) {
      throw DumpError("the range is not inside the file");
    }
    // The tokens are those of a decode of the whole file from its start: the
    // range takes those that begin in it, the last whole.
    view::TokenStarts::Found start{.start = options_.from, .exact = true, .state = {}};
    if (start.start < size) {
      const view::ReadData read = [this](int64_t at, std::span<uint8_t> out) {
        const size_t n = std::min(out.size(), data_.size() - static_cast<size_t>(at));
        std::copy_n(data_.begin() + at, n, out.begin());
        return n;
      };
      start = view::TokenStarts().TokenHolding(table_, read, size, start.start);
    }
    TokenStream stream(table_, data_, start.start, size, kMaxChunk, start.state);
    view::Token token;
    std::string_view text;
    while (stream.Next(token, text) && token.offset < end) {
      if (token.offset < options_.from) {
        continue;  // begun before the range
      }
      if (!EndsString(token)) {
        Add(token, text);
        continue;
      }
      // Bytes between strings that are only end codes are no string.
      if (begin_ >= 0) {
        Flush(BytesOf(token), token.offset + token.length, {});
      }
    }
    Flush({}, end_, {});
  }

  void DumpPointed(const PointerTables& pointers) {
    const auto size = static_cast<int64_t>(data_.size());
    for (const PointerTable& table : pointers.tables) {
      if (table.end() > size || table.offset < 0) {
        throw DumpError("the pointer table at " + PointerTableText(table) +
                        " runs past the end of the file");
      }
    }
    // Each place once, with every pointer that names it, in the order of the
    // first pointer to it.
    std::map<int64_t, std::vector<int64_t>> named;
    std::vector<int64_t> order;
    for (int64_t k = 0; k < pointers.count(); ++k) {
      const auto [table, index] = pointers.Locate(k);
      const int64_t at = table->PointerOffset(index);
      std::string why;
      const std::optional<int64_t> target =
          TargetOf(*table, ReadPointer(*table, data_.subspan(static_cast<size_t>(at))), size, &why);
      if (!target) {
        throw DumpError("pointer " + std::to_string(k) + " at " + OffsetText(at) + ": " + why);
      }
      std::vector<int64_t>& names = named[*target];
      if (names.empty()) {
        order.push_back(*target);
      }
      names.push_back(k);
    }
    const int prefix = pointers.length_prefix();
    for (const int64_t start : order) {
      if (prefix > 0) {
        DumpCounted(start, prefix, named[start]);
        continue;
      }
      auto next = named.upper_bound(start);
      const int64_t limit = next == named.end() ? size : next->first;
      // Most strings are short: a small first chunk, doubling.
      TokenStream stream(table_, data_, start, size, 64);
      view::Token token;
      std::string_view text;
      begin_ = start;
      end_ = start;
      text_.Clear();
      std::span<const uint8_t> closed;
      while (stream.Next(token, text)) {
        if (EndsString(token)) {
          closed = BytesOf(token);
          end_ = token.offset + token.length;
          break;
        }
        Add(token, text);
        if (token.offset + token.length >= limit) {
          break;
        }
      }
      Flush(closed, end_, named[start]);
    }
  }

  // A string of a length the `prefix` bytes before it give (little-endian),
  // at `start`: its text is those bytes, whatever they hold.
  void DumpCounted(int64_t start, int prefix, const std::vector<int64_t>& pointers) {
    const auto size = static_cast<int64_t>(data_.size());
    if (start + prefix > size) {
      throw DumpError("the string at " + OffsetText(start) + ": its length runs past the file");
    }
    int64_t length = 0;
    for (int k = prefix - 1; k >= 0; --k) {
      length = length << 8 | data_[static_cast<size_t>(start + k)];
    }
    const int64_t text_start = start + prefix;
    if (text_start + length > size) {
      throw DumpError("the string at " + OffsetText(start) + ": its " + std::to_string(length) +
                      " bytes run past the file");
    }
    TokenStream stream(table_, data_, text_start, text_start + length, 64);
    view::Token token;
    std::string_view text;
    begin_ = text_start;
    end_ = text_start + length;
    text_.Clear();
    while (stream.Next(token, text)) {
      Add(token, text);
    }
    Flush({}, end_, pointers);
  }

  // Writes the string read, closed by `end` (empty: by a limit) where its
  // bytes end at `stop`.
  void Flush(std::span<const uint8_t> end, int64_t stop, const std::vector<int64_t>& pointers) {
    if (begin_ < 0) {
      return;
    }
    ScriptString string;
    string.offset = begin_;
    string.length = stop - begin_;
    string.end.assign(end.begin(), end.end());
    string.pointers = pointers;
    AppendHeaderLine(string, options_.pointers, out_);
    AppendTextLines(text_.text(), "# ", out_);
    AppendTextLines(text_.text(), "> ", out_);
    out_ += '\n';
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
  std::array<bool, 256> ends_{};

  TextBuilder text_;
  // The string being read: where its bytes begin (-1: none) and end.
  int64_t begin_ = -1;
  int64_t end_ = 0;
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
