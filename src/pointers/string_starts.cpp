#include "pointers/string_starts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "base/unicode.h"
#include "view/decode.h"

// Where strings begin, and the text of one for a listing.

namespace tavro::pointers {

namespace {

// The bytes a thread decodes at a time, token by token.
constexpr int64_t kChunk = int64_t{1} << 20;

// What one byte is, for a table whose every token is one byte: the
// characters of its text, an end, or no entry (-1).
constexpr int32_t kEndByte = -2;
constexpr int32_t kNoEntry = -1;

// The classes of a table of one-byte keys only, without switches or linked
// entries; nothing for any other, which is decoded token by token.
std::optional<std::array<int32_t, 256>> ByteClasses(const table::TranslationTable& table,
                                                    std::span<const uint8_t> end_bytes,
                                                    bool any_bytes) {
  const table::LineTables* tables = table.line_tables();
  if (tables == nullptr || tables->tables.size() != 1 || tables->tables[0].max_key_length() != 1) {
    return std::nullopt;
  }
  std::array<int32_t, 256> classes{};
  classes.fill(kNoEntry);
  for (const table::LineEntry& entry : tables->tables[0].entries()) {
    const auto b = static_cast<uint8_t>(entry.key);
    switch (entry.kind) {
      case table::EntryKind::kEnd:
        classes[b] = kEndByte;
        break;
      case table::EntryKind::kLinked:
      case table::EntryKind::kSwitch:
        return std::nullopt;
      default: {
        int32_t chars = 0;
        for (size_t k = 0; k < entry.text.size();) {
          base::NextChar(entry.text, k);
          ++chars;
        }
        classes[b] = chars;
      }
    }
  }
  if (any_bytes) {
    for (int32_t& c : classes) {
      c = c == kEndByte ? kEndByte : 1;
    }
  }
  for (const uint8_t b : end_bytes) {
    classes[b] = kEndByte;
  }
  return classes;
}

void Mark(std::vector<uint64_t>& bits, int64_t at) {
  std::atomic_ref<uint64_t>(bits[static_cast<size_t>(at) >> 6])
      .fetch_or(uint64_t{1} << (at & 63), std::memory_order_relaxed);
}

// Marks [from, to), a word at a time.
void MarkRange(std::vector<uint64_t>& bits, int64_t from, int64_t to) {
  while (from < to) {
    const int64_t word_end = std::min(to, (from | 63) + 1);
    const int64_t width = word_end - from;
    const uint64_t mask = (width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1) << (from & 63);
    std::atomic_ref<uint64_t>(bits[static_cast<size_t>(from) >> 6])
        .fetch_or(mask, std::memory_order_relaxed);
    from = word_end;
  }
}

// The string being read, token by token, from just after an end code.
struct Reading {
  int64_t begin = 0;
  int64_t chars = 0;
  int64_t known = 0;    // tokens with an entry
  int64_t unknown = 0;  // bytes without
  int64_t tail = 0;     // just after the last byte without an entry
  int64_t tail_chars = 0;

  void Restart(int64_t at) { *this = Reading{.begin = at, .tail = at}; }
  void Add(int64_t at, int64_t length, int32_t count) {
    if (count == kNoEntry) {
      unknown += length;
      tail = at + length;
      tail_chars = 0;
      return;
    }
    ++known;
    chars += count;
    tail_chars += count;
  }
  // `lax`: for a table still being made, which lacks much of the text.
  bool IsString(bool lax) const {
    return chars >= 1 && (lax ? unknown <= 3 * known || unknown + known <= 4 : unknown <= known);
  }
  // A string too short to tell: a pointer to it goes on with a run.
  bool IsShort(bool lax) const { return unknown + known <= (lax ? 8 : 2); }
  bool HasTail(int64_t min_chars) const { return tail > begin && tail_chars >= min_chars; }
};

}  // namespace

StringStarts::StringStarts(const table::TranslationTable& table,
                           std::span<const uint8_t> data,
                           std::span<const uint8_t> end_bytes,
                           bool any_bytes,
                           int64_t min_chars)
    : size_(static_cast<int64_t>(data.size())),
      bits_((data.size() + 63) / 64, 0),
      weak_((data.size() + 63) / 64, 0),
      held_((data.size() + 63) / 64, 0),
      within_((data.size() + 63) / 64, 0) {
  // A table without an end entry is taken for one still being made (the
  // end given with --end): its strings may lack more of their bytes.
  bool lax = true;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      for (const table::LineEntry& entry : lines.entries()) {
        lax = lax && entry.kind != table::EntryKind::kEnd;
      }
    }
  }
  if (auto classes = ByteClasses(table, end_bytes, any_bytes)) {
    ScanBytes(data, *classes, min_chars, lax);
    Summarize();
    return;
  }
  std::array<bool, 256> ends{};
  for (const uint8_t b : end_bytes) {
    ends[b] = true;
  }
  int64_t slack = 3;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& lines : tables->tables) {
      slack = std::max(slack, static_cast<int64_t>(lines.max_token_length()) + 2);
    }
  }
  Reading reading;
  std::vector<int64_t> read;  // the string's tokens
  const auto end_at = [&](int64_t next) {
    if (reading.IsString(lax) || reading.IsShort(lax)) {
      if (reading.IsString(lax)) {
        Mark(bits_, reading.begin);
        list_.push_back(reading.begin);
      } else if (!read.empty()) {
        Mark(held_, reading.begin);
      }
      for (const int64_t token : read) {
        Mark(within_, token);
      }
    }
    if (reading.HasTail(min_chars)) {
      Mark(weak_, reading.tail);
      for (const int64_t token : read) {
        if (token >= reading.tail) {
          Mark(within_, token);
        }
      }
    }
    reading.Restart(next);
    read.clear();
  };
  view::Tokens tokens;
  view::DecodeState state;
  for (int64_t pos = 0; pos < size_;) {
    const int64_t size = std::min(size_ - pos, kChunk + slack);
    const view::DataEnd at_end =
        pos + size == size_ ? view::DataEnd::kHere : view::DataEnd::kGoesOn;
    tokens.Clear();
    pos += view::Decode(table, data.subspan(static_cast<size_t>(pos), static_cast<size_t>(size)),
                        pos, std::min(size, kChunk), at_end, tokens, &state);
    for (const view::Token& token : tokens.list()) {
      if (token.kind == view::TokenKind::kEnd ||
          (token.length == 1 && ends[data[static_cast<size_t>(token.offset)]])) {
        end_at(token.offset + token.length);
        continue;
      }
      int32_t count = kNoEntry;
      if (any_bytes) {
        count = static_cast<int32_t>(token.length);
      } else if (token.kind != view::TokenKind::kUnknown) {
        const std::string_view text = tokens.Text(token);
        count = 0;
        for (size_t k = 0; k < text.size();) {
          base::NextChar(text, k);
          ++count;
        }
      }
      read.push_back(token.offset);
      reading.Add(token.offset, token.length, count);
    }
    if (tokens.empty()) {
      break;
    }
  }
  Summarize();
}

void StringStarts::ScanBytes(std::span<const uint8_t> data,
                             const std::array<int32_t, 256>& classes,
                             int64_t min_chars,
                             bool lax) {
  // Pieces that begin after an end code, where a string begins whatever
  // came before: read side by side.
  base::ThreadPool& pool = base::ThreadPool::Shared();
  const auto pieces = static_cast<int64_t>(pool.threads());
  std::vector<int64_t> starts = {0};
  for (int64_t k = 1; k < pieces; ++k) {
    int64_t at = std::max(starts.back(), size_ * k / pieces);
    while (at > 0 && at < size_ && classes[data[static_cast<size_t>(at - 1)]] != kEndByte) {
      ++at;
    }
    starts.push_back(at);
  }
  starts.push_back(size_);
  std::vector<std::vector<int64_t>> lists(static_cast<size_t>(pieces));
  pool.For(
      static_cast<size_t>(pieces),
      [&](size_t piece) {
        Reading reading;
        reading.Restart(starts[piece]);
        for (int64_t at = starts[piece]; at < starts[piece + 1]; ++at) {
          const int32_t count = classes[data[static_cast<size_t>(at)]];
          if (count != kEndByte) {
            reading.Add(at, 1, count);
            continue;
          }
          if (reading.IsString(lax)) {
            Mark(bits_, reading.begin);
            lists[piece].push_back(reading.begin);
            MarkRange(within_, reading.begin, at);
          } else if (reading.IsShort(lax) && at > reading.begin) {
            Mark(held_, reading.begin);
            MarkRange(within_, reading.begin, at);
          }
          if (reading.HasTail(min_chars)) {
            Mark(weak_, reading.tail);
            MarkRange(within_, reading.tail, at);
          }
          reading.Restart(at + 1);
        }
      },
      1);
  for (const std::vector<int64_t>& list : lists) {
    list_.insert(list_.end(), list.begin(), list.end());
  }
}

void StringStarts::Summarize() {
  pages_.assign((within_.size() + kPageWords - 1) / kPageWords, 0);
  for (size_t w = 0; w < within_.size(); ++w) {
    if (within_[w] != 0) {
      pages_[w / kPageWords] = 1;
    }
  }
}

bool StringStarts::AnyWithin(int64_t from, int64_t to) const {
  from = std::max<int64_t>(from, 0);
  to = std::min(to, size_);
  for (int64_t at = from; at < to;) {
    const auto word = static_cast<size_t>(at) >> 6;
    const int64_t word_end = std::min(to, static_cast<int64_t>(word + 1) * 64);
    const int bits = static_cast<int>(word_end - at);
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1);
    if ((within_[word] >> (at & 63) & mask) != 0) {
      return true;
    }
    at = word_end;
  }
  return false;
}

std::string StringAt(const table::TranslationTable& table,
                     std::span<const uint8_t> data,
                     int64_t offset,
                     std::span<const uint8_t> end_bytes,
                     size_t most) {
  view::Tokens tokens;
  const auto n = static_cast<int64_t>(data.size());
  const int64_t size = std::min<int64_t>(n - offset, 4 * static_cast<int64_t>(most) + 16);
  if (offset < 0 || size <= 0) {
    return {};
  }
  view::Decode(table, data.subspan(static_cast<size_t>(offset), static_cast<size_t>(size)), offset,
               size, offset + size == n ? view::DataEnd::kHere : view::DataEnd::kGoesOn, tokens);
  std::string text;
  size_t chars = 0;
  for (const view::Token& token : tokens.list()) {
    const bool end = token.kind == view::TokenKind::kEnd ||
                     (token.length == 1 &&
                      std::find(end_bytes.begin(), end_bytes.end(),
                                data[static_cast<size_t>(token.offset)]) != end_bytes.end());
    if (end || token.kind == view::TokenKind::kUnknown) {
      return text;
    }
    const std::string_view piece = tokens.Text(token);
    for (size_t k = 0; k < piece.size();) {
      if (chars == most) {
        return text + "\u2026";
      }
      const size_t from = k;
      base::NextChar(piece, k);
      text.append(piece.substr(from, k - from));
      ++chars;
    }
  }
  return text;
}

}  // namespace tavro::pointers
