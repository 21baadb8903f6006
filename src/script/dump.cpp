#include "script/dump.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/thread_pool.h"
#include "files/file_bytes.h"
#include "files/whole_file.h"
#include "files/write_changes.h"
#include "script/script_format.h"
#include "script/string_text.h"
#include "view/decode.h"
#include "view/token_starts.h"

namespace tavro::script {

namespace {

// The sink is given the script this much at a time.
constexpr size_t kFlushSize = size_t{1} << 20;
// A stream decodes this much at a time at most: the tokens of a chunk (some
// 30 bytes each) are still in the core's cache when they are read, beside
// the table's entries.
constexpr int64_t kMaxChunk = int64_t{1} << 13;
// The most room a piece's script is given before it is made.
constexpr int64_t kMostReserved = int64_t{4} << 20;
// How far back the start of a piece's first token is looked for.
constexpr int64_t kSyncBudget = int64_t{1} << 20;

// The tokens of the bytes from one offset on, one at a time.
class TokenStream {
 public:
  TokenStream(const table::TranslationTable& table,
              files::FileWindow& data,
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

  // Goes on from `at` (a token's end) in the first table, no switch in
  // force, as a new string does.
  void Restart(int64_t at) {
    pos_ = at;
    state_ = {};
    chunk_ = 64;
    tokens_.Clear();
    next_ = 0;
  }

  // The bytes of a token Next gave, valid until the next call of Next: they
  // lie in what the stream read last.
  std::span<const uint8_t> Bytes(const view::Token& token) const {
    return bytes_.subspan(static_cast<size_t>(token.offset - bytes_at_),
                          static_cast<size_t>(token.length));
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
    bytes_ = data_.Read(pos_, size);
    bytes_at_ = pos_;
    pos_ += view::Decode(table_, bytes_, pos_, limit, at_end, tokens_, &state_);
    chunk_ = std::min(chunk_ * 2, kMaxChunk);
    return !tokens_.empty();
  }

  const table::TranslationTable& table_;
  files::FileWindow& data_;
  int64_t pos_;
  int64_t end_;
  int64_t chunk_;
  view::DecodeState state_;
  int64_t slack_ = 3;
  view::Tokens tokens_;
  size_t next_ = 0;
  std::span<const uint8_t> bytes_;  // what Decode read last, from bytes_at_
  int64_t bytes_at_ = 0;
};

// Reads strings from the file's tokens and writes their script into `out`.
class Dumper {
 public:
  Dumper(const table::TranslationTable& table, files::FileWindow& data, const DumpOptions& options)
      : table_(table), data_(data), options_(options), text_(table) {
    for (uint8_t b : options.end_bytes) {
      ends_[b] = true;
    }
  }

  std::string& out() { return out_; }
  // The places of the pointed strings written, their length prefixes included.
  const std::vector<ByteRange>& places() const { return places_; }

  // The strings of the range [from, end) whose first token lies in
  // [first, next) (the piece), read from the token at `first` in `state`,
  // and a string begun before `next` read on to its end. Tokens before
  // `from` are no part of the range. The tokens before a piece's first end
  // are the string the piece before reads, unless the piece is the range's
  // first (`head` false).
  void DumpPiece(int64_t first,
                 const view::DecodeState& state,
                 int64_t next,
                 int64_t end,
                 bool head) {
    TokenStream stream(table_, data_, first, data_.size(), kMaxChunk, state);
    view::Token token;
    std::string_view text;
    bool skipping = head;
    while (stream.Next(token, text) && token.offset < end) {
      if (token.offset < options_.from) {
        continue;  // begun before the range
      }
      const std::span<const uint8_t> bytes = stream.Bytes(token);
      const bool ends = EndsString(token, bytes);
      if (skipping) {
        if (token.offset >= next) {
          break;  // one string runs through the whole piece
        }
        skipping = !ends;
        continue;
      }
      // A string that begins in the next piece is its own (but for one
      // begun at its first token, which that piece cannot tell from the
      // string before it).
      if (begin_ < 0 && token.offset >= next && (token.offset > next || ends)) {
        break;
      }
      if (!ends) {
        Add(token, text, bytes);
        continue;
      }
      // Bytes between strings that are only end codes are no string.
      if (begin_ >= 0) {
        Flush(bytes, token.offset + token.length, {});
      }
      RestartAfterEnd(stream, token);
    }
    Flush({}, end_, {});
  }

  void DumpPointed(const PointerTables& pointers,
                   const std::function<void(std::string_view)>& sink) {
    const int64_t size = data_.size();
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
    const ByteAt byte_at = [this](int64_t at) { return data_.Read(at, 1)[0]; };
    for (int64_t k = 0; k < pointers.count(); ++k) {
      const auto [table, index] = pointers.Locate(k);
      const int64_t at = table->PointerOffset(index);
      const int64_t value = ReadPointer(*table, index, byte_at);
      if (IsPlaceholder(*table, value)) {
        // No string's: listed, so that the script still numbers it.
        out_ += "# pointer " + std::to_string(k) + " at " + OffsetText(at) + " is a placeholder (" +
                (value == 0 ? "00" : "FF") + "): insert leaves it\n";
        continue;
      }
      std::string why;
      const std::optional<int64_t> target = TargetOf(*table, index, value, size, &why);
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
      if (options_.fixed > 0) {
        DumpSlot(start, named[start]);
      } else if (prefix > 0) {
        DumpCounted(start, prefix, named[start]);
      } else {
        auto next = named.upper_bound(start);
        DumpTo(start, next == named.end() ? size : next->first, named[start]);
      }
      if (out_.size() >= kFlushSize) {
        sink(out_);
        out_.clear();
      }
    }
  }

 private:
  // `bytes`: the token's.
  bool EndsString(const view::Token& token, std::span<const uint8_t> bytes) const {
    return token.kind == view::TokenKind::kEnd || (token.length == 1 && ends_[bytes[0]]);
  }

  // Each string is read from the first table, as insert writes it: an end
  // token returns there by itself, an end byte read in a switched table
  // does not.
  void RestartAfterEnd(TokenStream& stream, const view::Token& token) const {
    if (table_.has_switches() && token.kind != view::TokenKind::kEnd) {
      stream.Restart(token.offset + token.length);
    }
  }

  // A token of the string being read: its text, or its bytes as the end
  // that closes the string.
  void Add(const view::Token& token, std::string_view text, std::span<const uint8_t> bytes) {
    if (begin_ < 0) {
      begin_ = token.offset;
      text_.Clear();
    }
    end_ = token.offset + token.length;
    text_.Add(token, text, bytes);
  }

  // The string at `start` that pointers name, to its end token, else to
  // `limit` (where the next such string begins).
  void DumpTo(int64_t start, int64_t limit, const std::vector<int64_t>& pointers) {
    // Most strings are short: a small first chunk, doubling.
    TokenStream stream(table_, data_, start, data_.size(), 64);
    view::Token token;
    std::string_view text;
    begin_ = start;
    end_ = start;
    text_.Clear();
    std::vector<uint8_t> closed;
    while (stream.Next(token, text)) {
      const std::span<const uint8_t> bytes = stream.Bytes(token);
      if (EndsString(token, bytes)) {
        closed.assign(bytes.begin(), bytes.end());
        end_ = token.offset + token.length;
        break;
      }
      Add(token, text, bytes);
      if (token.offset + token.length >= limit) {
        break;
      }
    }
    Flush(closed, end_, pointers);
  }

  // A string of a length the `prefix` bytes before it give (little-endian),
  // at `start`: its text is those bytes, whatever they hold.
  void DumpCounted(int64_t start, int prefix, const std::vector<int64_t>& pointers) {
    const int64_t size = data_.size();
    if (start + prefix > size) {
      throw DumpError("the string at " + OffsetText(start) + ": its length runs past the file");
    }
    const std::span<const uint8_t> count = data_.Read(start, prefix);
    int64_t length = 0;
    for (int k = prefix - 1; k >= 0; --k) {
      length = length << 8 | count[static_cast<size_t>(k)];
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
      Add(token, text, stream.Bytes(token));
    }
    Flush({}, end_, pointers);
  }

  // The slot of options_.fixed bytes at `start`: its text up to an end, the
  // first pad byte or the slot's end, read from the first table.
  void DumpSlot(int64_t start, const std::vector<int64_t>& pointers) {
    const int64_t limit = start + options_.fixed;
    if (limit > data_.size()) {
      throw DumpError("the slot at " + OffsetText(start) + " runs past the end of the file");
    }
    TokenStream stream(table_, data_, start, limit, 64);
    view::Token token;
    std::string_view text;
    begin_ = start;
    end_ = start;
    text_.Clear();
    std::vector<uint8_t> closed;
    while (stream.Next(token, text) && token.offset + token.length <= limit) {
      const std::span<const uint8_t> bytes = stream.Bytes(token);
      if (token.length == 1 && bytes[0] == options_.fixed_pad) {
        break;
      }
      if (EndsString(token, bytes)) {
        closed.assign(bytes.begin(), bytes.end());
        end_ = token.offset + token.length;
        break;
      }
      Add(token, text, bytes);
      end_ = token.offset + token.length;
    }
    string_.slot = options_.fixed;
    string_.slot_pad = options_.fixed_pad;
    Flush(closed, end_, pointers);
    string_.slot = 0;
  }

 public:
  // The slots of the range [from, end), one after another.
  void DumpSlots(int64_t from, int64_t end, const std::function<void(std::string_view)>& sink) {
    if ((end - from) % options_.fixed != 0) {
      throw DumpError("the range is not a whole number of " + std::to_string(options_.fixed) +
                      "-byte slots");
    }
    for (int64_t at = from; at < end; at += options_.fixed) {
      DumpSlot(at, {});
      if (out_.size() >= kFlushSize) {
        sink(out_);
        out_.clear();
      }
    }
    sink(out_);
    out_.clear();
  }

 private:
  // Writes the string read, closed by `end` (empty: by a limit) where its
  // bytes end at `stop`.
  void Flush(std::span<const uint8_t> end, int64_t stop, const std::vector<int64_t>& pointers) {
    if (begin_ < 0) {
      return;
    }
    string_.offset = begin_;
    string_.length = stop - begin_;
    string_.end.assign(end.begin(), end.end());
    string_.pointers = pointers;
    if (!options_.pointers.empty()) {
      places_.push_back({.from = begin_ - options_.pointers.length_prefix(),
                         .to = string_.slot > 0 ? begin_ + string_.slot : stop});
    }
    AppendHeaderLine(string_, options_.pointers, out_);
    // The original as a comment, then the same lines as the text to edit.
    const size_t comment = out_.size();
    AppendTextLines(text_.Finish(), "# ", out_);
    const size_t text = out_.size();
    out_.append(out_, comment, text - comment);
    for (size_t line = text; line < out_.size(); line = out_.find('\n', line) + 1) {
      out_[line] = '>';
    }
    out_ += '\n';
    begin_ = -1;
  }

  const table::TranslationTable& table_;
  files::FileWindow& data_;
  const DumpOptions& options_;
  std::array<bool, 256> ends_{};

  TextBuilder text_;
  // The string being read: where its bytes begin (-1: none) and end.
  int64_t begin_ = -1;
  int64_t end_ = 0;
  ScriptString string_;  // its header's fields, the buffers kept
  std::string out_;
  std::vector<ByteRange> places_;
};

// The strings of the range [from, end), a piece a thread, the pieces' script
// given to `sink` in order. Each piece reads from the first token of the
// whole-file decode that holds its first byte; from a piece near which no
// start that every reading agrees on lies, the rest is read as one piece.
void DumpRange(const table::TranslationTable& table,
               const files::FileBytes& file,
               const DumpOptions& options,
               const std::function<void(std::string_view)>& sink) {
  const int64_t size = file.size();
  const base::ReadData read = file.Reader();
  const int64_t end = std::min(options.to.value_or(size), size);
  if (options.from > size || (options.to && *options.to < options.from)) {
    throw DumpError("the range is not inside the file");
  }
  if (options.from >= end) {
    return;
  }
  // With end bytes, the strings of a file of several tables are read from
  // the first table after each, which the decode of the whole file that
  // places the pieces does not: such a range is read as one piece.
  const int64_t piece = table.has_switches() && !options.end_bytes.empty()
                            ? end - options.from
                            : std::max<int64_t>(options.piece_size, 1);
  const auto count = static_cast<size_t>((end - options.from + piece - 1) / piece);
  // Where each piece begins: the tokens are those of a decode of the whole
  // file from its start, and the range takes those that begin in it, the
  // last whole.
  std::vector<view::TokenStarts::Found> starts(count + 1);
  base::ThreadPool& pool = base::ThreadPool::Shared();
  pool.For(
      count,
      [&](size_t k) {
        const int64_t piece_at = options.from + static_cast<int64_t>(k) * piece;
        starts[k] =
            k == 0 ? view::TokenStarts().TokenHolding(table, read, size, piece_at)
                   : view::TokenStarts().TokenHolding(table, read, size, piece_at, kSyncBudget);
      },
      1);
  starts[count] = {.start = end, .exact = true, .state = {}};
  size_t run = count;
  for (size_t k = 1; k < count; ++k) {
    if (!starts[k].exact) {
      run = k;  // the piece before reads to the end
      starts[k].start = end;
      break;
    }
  }
  // Each piece's script is given to the sink as soon as those before it
  // are, while the next are made: the memory a dump takes does not grow
  // with the file.
  std::vector<std::string> scripts(2 * pool.threads());
  base::MakeInOrder(
      pool, run, scripts,
      [&](size_t k, std::string& script) {
        files::FileWindow window(file);
        Dumper dumper(table, window, options);
        dumper.out().swap(script);
        dumper.out().clear();
        // A script is about two and a half times its bytes: room made once.
        dumper.out().reserve(static_cast<size_t>(std::min(3 * piece, kMostReserved)));
        dumper.DumpPiece(starts[k].start, starts[k].state, starts[k + 1].start, end, k > 0);
        dumper.out().swap(script);
      },
      [&](size_t, const std::string& script) { sink(script); });
}

void Dump(const table::TranslationTable& table,
          const files::FileBytes& file,
          const DumpOptions& options,
          const std::function<void(std::string_view)>& sink) {
  std::string preamble = ScriptPreamble(options.file_name, options.table_name);
  for (const PointerTable& pointers : options.pointers.tables) {
    preamble += PointersLine(pointers);
  }
  // A range's strings may be written anywhere inside it; the places of
  // pointed strings are where their pointers point, known again at insert.
  if (const int64_t end = std::min(options.to.value_or(file.size()), file.size());
      options.pointers.empty() && options.from < end) {
    preamble += DumpedLine({.from = options.from, .to = end});
  }
  if (options.pointers.empty()) {
    preamble += '\n';
    sink(preamble);
    if (options.fixed > 0) {
      if (options.from > file.size() || (options.to && *options.to < options.from)) {
        throw DumpError("the range is not inside the file");
      }
      files::FileWindow window(file);
      Dumper dumper(table, window, options);
      dumper.DumpSlots(options.from, std::min(options.to.value_or(file.size()), file.size()), sink);
      return;
    }
    DumpRange(table, file, options, sink);
    return;
  }
  // The places the pointers name come before the strings: the script of a
  // pointer table is made whole first (it grows with the pointers, not the
  // file).
  files::FileWindow window(file);
  Dumper dumper(table, window, options);
  std::string body;
  dumper.DumpPointed(options.pointers, [&](std::string_view part) { body += part; });
  body += dumper.out();
  std::vector<ByteRange> places = dumper.places();
  std::ranges::sort(places, [](const ByteRange& a, const ByteRange& b) { return a.from < b.from; });
  for (size_t k = 0; k < places.size();) {
    ByteRange merged = places[k];
    for (++k; k < places.size() && places[k].from <= merged.to; ++k) {
      merged.to = std::max(merged.to, places[k].to);
    }
    preamble += DumpedLine(merged);
  }
  preamble += '\n';
  sink(preamble);
  sink(body);
}

}  // namespace

void DumpScript(const table::TranslationTable& table,
                std::span<const uint8_t> data,
                const DumpOptions& options,
                const std::function<void(std::string_view)>& sink) {
  Dump(table, files::FileBytes(data), options, sink);
}

void DumpScript(const table::TranslationTable& table,
                const base::ReadData& read,
                int64_t size,
                const DumpOptions& options,
                const std::function<void(std::string_view)>& sink) {
  Dump(table, files::FileBytes(read, size), options, sink);
}

}  // namespace tavro::script
