#include "search/text_search.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/hex.h"
#include "base/thread_pool.h"
#include "base/unicode.h"
#include "search/pattern.h"
#include "view/decode.h"
#include "view/pair_text.h"
#include "view/token_starts.h"

namespace tavro::search {
namespace {

using table::EntryKind;
using table::LineEntry;
using table::LineTable;
using table::TranslationTable;

// The automaton of the search text's bytes (Knuth-Morris-Pratt): state q
// says that the text's first q bytes end what was read; state size() is a
// match.
class TextAutomaton {
 public:
  explicit TextAutomaton(std::string_view text) : size_(text.size()), next_((size_ + 1) * 256) {
    auto byte = [text](size_t i) { return static_cast<uint8_t>(text[i]); };
    next_[byte(0)] = 1;
    size_t fallback = 0;  // the state bytes 1 to q - 1 lead to: where a mismatch at q goes
    for (size_t q = 1; q <= size_; ++q) {
      std::copy_n(&next_[fallback * 256], 256, &next_[q * 256]);
      if (q < size_) {
        next_[q * 256 + byte(q)] = static_cast<uint32_t>(q + 1);
        fallback = next_[fallback * 256 + byte(q)];
      }
    }
  }

  size_t size() const { return size_; }
  uint32_t Next(uint32_t q, char c) const { return next_[q * 256 + static_cast<uint8_t>(c)]; }
  // The state after `text` from q; `matched` is set when a match ends in it.
  uint32_t Run(uint32_t q, std::string_view text, bool& matched) const {
    for (char c : text) {
      q = Next(q, c);
      matched |= q == size_;
    }
    return q;
  }

 private:
  size_t size_;
  std::vector<uint32_t> next_;
};

// The first match in decoded tokens reported at `report_from` or later: the
// token whose text holds the match's first byte. -1 when there is none.
int64_t FirstMatch(const view::Tokens& tokens, std::string_view text, int64_t report_from) {
  const std::string_view shown = tokens.text();
  size_t k = 0;
  for (size_t pos = shown.find(text); pos != std::string_view::npos;
       pos = shown.find(text, pos + 1)) {
    while (tokens[k].text_begin + tokens[k].text_size <= pos) {
      ++k;
    }
    if (tokens[k].offset >= report_from) {
      return tokens[k].offset;
    }
  }
  return -1;
}

// What a 256-field table shows for each byte and each joined pair, in UTF-8.
struct ByteTexts {
  struct Joined {
    uint16_t pair;  // first byte * 256 + second
    std::string shown;
  };

  explicit ByteTexts(const TranslationTable& table) {
    for (int b = 0; b < 256; ++b) {
      raw[static_cast<size_t>(b)] = view::ByteText(table, static_cast<uint8_t>(b));
      shown[static_cast<size_t>(b)] =
          base::Utf8FromCp437(raw[static_cast<size_t>(b)], base::Cp437Controls::kAsIs);
    }
    for (size_t b1 = 0; b1 < 256; ++b1) {
      for (size_t b2 = 0; b2 < 256; ++b2) {
        if (view::PairJoins(raw[b1], raw[b2])) {
          joined.push_back(
              {static_cast<uint16_t>(b1 * 256 + b2),
               base::Utf8FromCp437(view::PairText(raw[b1], raw[b2]), base::Cp437Controls::kAsIs)});
        }
      }
    }
  }

  std::array<std::string_view, 256> raw;
  std::array<std::string, 256> shown;
  std::vector<Joined> joined;
};

// When every byte whose text holds a byte of `text` shows one character and
// never joins a pair, each character of `text` is one byte of the data: the
// search is a byte pattern with, per character, the bytes that show it.
// Otherwise nullopt. A pattern place with no byte means no match.
std::optional<std::vector<ByteSet>> PlainPlaces(const ByteTexts& texts, std::string_view text) {
  std::array<bool, 256> in_text{};
  for (char c : text) {
    in_text[static_cast<uint8_t>(c)] = true;
  }
  auto touches = [&in_text](std::string_view shown) {
    return std::any_of(shown.begin(), shown.end(),
                       [&in_text](char c) { return in_text[static_cast<uint8_t>(c)]; });
  };
  std::array<bool, 256> relevant{};
  for (size_t b = 0; b < 256; ++b) {
    const std::string& shown = texts.shown[b];
    relevant[b] = touches(shown);
    size_t pos = 0;
    base::NextChar(shown, pos);
    if (relevant[b] && pos != shown.size()) {
      return std::nullopt;
    }
  }
  for (const ByteTexts::Joined& j : texts.joined) {
    if (relevant[j.pair >> 8] || relevant[j.pair & 255] || touches(j.shown)) {
      return std::nullopt;
    }
  }
  std::vector<ByteSet> places;
  for (size_t pos = 0; pos < text.size();) {
    const size_t begin = pos;
    base::NextChar(text, pos);
    const std::string_view ch = text.substr(begin, pos - begin);
    ByteSet bytes;
    for (size_t b = 0; b < 256; ++b) {
      if (texts.shown[b] == ch) {
        bytes.set(b);
      }
    }
    places.push_back(bytes);
  }
  return places;
}

// The bytes that may begin a match, found a word or a vector at a time.
class StartBytes {
 public:
  // Sixteen bytes compared at once (the compiler's vector extension).
  using Bytes16 = uint8_t __attribute__((vector_size(16)));

  explicit StartBytes(const std::array<bool, 256>& may) : may_(may) {
    for (size_t b = 0; b < 256; ++b) {
      if (may_[b] && few_count_ < few_.size()) {
        few_[few_count_] = static_cast<uint8_t>(b);
      }
      few_count_ += may_[b] ? 1 : 0;
    }
    // Unused places repeat the first byte, so they match nothing new.
    for (size_t k = few_count_; k < few_.size(); ++k) {
      few_[k] = few_[0];
    }
    for (size_t k = 0; k < few_.size(); ++k) {
      for (int lane = 0; lane < 16; ++lane) {
        wanted_[k][lane] = few_[k];
      }
    }
  }

  bool operator[](uint8_t b) const { return may_[b]; }

  // The first index from i on, below n, of a byte that may begin, or n.
  size_t Next(const uint8_t* buf, size_t i, size_t n) const {
    if (i >= n || few_count_ == 0) {
      return n;
    }
    if (few_count_ == 1) {
      const void* hit = memchr(buf + i, few_[0], n - i);
      return hit == nullptr ? n : static_cast<size_t>(static_cast<const uint8_t*>(hit) - buf);
    }
    if (few_count_ <= few_.size()) {
      // 16 bytes at a time compared with each of the few bytes; the first
      // lane that matched is the first set byte of the result.
      for (; i + 16 <= n; i += 16) {
        Bytes16 v;
        memcpy(&v, buf + i, 16);
        const Bytes16 hits =
            (v == wanted_[0]) | (v == wanted_[1]) | (v == wanted_[2]) | (v == wanted_[3]);
        uint64_t words[2];
        memcpy(words, &hits, 16);
        if (words[0] != 0) {
          return i + FirstLane(words[0]);
        }
        if (words[1] != 0) {
          return i + 8 + FirstLane(words[1]);
        }
      }
    } else {
      const bool* may = may_.data();
      while (i + 8 <= n &&
             !(may[buf[i]] | may[buf[i + 1]] | may[buf[i + 2]] | may[buf[i + 3]] | may[buf[i + 4]] |
               may[buf[i + 5]] | may[buf[i + 6]] | may[buf[i + 7]])) {
        i += 8;
      }
    }
    while (i < n && !may_[buf[i]]) {
      ++i;
    }
    return i;
  }

 private:
  // The first of a word's eight lanes in memory order that is not zero.
  static size_t FirstLane(uint64_t word) {
    const int bits = std::endian::native == std::endian::little ? std::countr_zero(word)
                                                                : std::countl_zero(word);
    return static_cast<size_t>(bits / 8);
  }

  std::array<bool, 256> may_;
  std::array<uint8_t, 4> few_{};
  size_t few_count_ = 0;
  Bytes16 wanted_[4] = {};  // each of few_ in every lane
};

// The automaton over the byte pairs of a 256-field table: one step per pair
// at an even offset, the pair's text (joined or side by side) read through
// the text's automaton. A step's value holds the new state in its low seven
// bits and, in the top bit, whether a match ends within the pair.
class PairAutomaton {
 public:
  static constexpr size_t kMaxText = 126;
  static constexpr uint8_t kMatched = 0x80;
  static constexpr uint8_t kState = 0x7F;

  PairAutomaton(const ByteTexts& texts, std::string_view text)
      : texts_(texts), automaton_(text), single_((text.size() + 1) * 256), rows_(text.size() + 1) {
    for (uint32_t q = 0; q <= text.size(); ++q) {
      for (size_t b = 0; b < 256; ++b) {
        single_[q * 256 + b] = Step(q, texts.shown[b]);
      }
    }
    // A pair side by side leaves state 0 only through a byte that does so
    // alone; a joined pair may through its joined text.
    for (size_t b = 0; b < 256; ++b) {
      may_start_[b] = single_[b] != 0;
    }
    const uint8_t* zero = Row(0);
    for (const ByteTexts::Joined& j : texts.joined) {
      if (zero[j.pair] != 0) {
        may_start_[j.pair >> 8] = true;
        may_start_[j.pair & 255] = true;
      }
    }
    starts_.emplace(may_start_);
  }

  // The steps from state q, made the first time they are needed.
  const uint8_t* Row(uint32_t q) {
    std::unique_ptr<uint8_t[]>& row = rows_[q];
    if (!row) {
      row = std::make_unique<uint8_t[]>(65536);
      for (size_t b1 = 0; b1 < 256; ++b1) {
        const uint8_t first = single_[q * 256 + b1];
        const uint8_t* second = &single_[(first & kState) * 256U];
        for (size_t b2 = 0; b2 < 256; ++b2) {
          row[b1 * 256 + b2] = static_cast<uint8_t>(second[b2] | (first & kMatched));
        }
      }
      for (const ByteTexts::Joined& j : texts_.joined) {
        row[j.pair] = Step(q, j.shown);
      }
    }
    return row.get();
  }

  // The step for a byte that ends the data on its own.
  uint8_t Single(uint32_t q, uint8_t b) const { return single_[q * 256 + b]; }
  bool MayStart(uint8_t b) const { return may_start_[b]; }

  // The first index from i on, below n, of a byte that may leave state 0, or n.
  size_t SkipToStart(const uint8_t* buf, size_t i, size_t n) const {
    return starts_->Next(buf, i, n);
  }

 private:
  uint8_t Step(uint32_t q, std::string_view shown) const {
    bool matched = false;
    const uint32_t next = automaton_.Run(q, shown, matched);
    return static_cast<uint8_t>(next | (matched ? kMatched : 0));
  }

  const ByteTexts& texts_;
  TextAutomaton automaton_;
  std::vector<uint8_t> single_;
  std::vector<std::unique_ptr<uint8_t[]>> rows_;
  std::array<bool, 256> may_start_{};
  std::optional<StartBytes> starts_;
};

SearchResult ScanPairs(const TranslationTable& table,
                       const ByteTexts& texts,
                       std::string_view text,
                       const Reader& reader,
                       const TextRange& range,
                       const base::Progress& progress,
                       size_t block_size) {
  PairAutomaton pairs(texts, text);
  const int64_t sync = std::max<int64_t>(range.decode_from, 0) & ~int64_t{1};
  const int64_t length = range.length;
  const int64_t back = 2 * static_cast<int64_t>(text.size()) + 2;
  view::Tokens tokens;
  std::vector<uint8_t> window;
  // A match ends in the step at `at`: decode the bytes before it that the
  // match can reach back over (each token shows at least one byte) and find
  // where it begins.
  auto resolve = [&](int64_t at, int64_t end) {
    const int64_t from = std::max(sync, (at - back) & ~int64_t{1});
    window.resize(static_cast<size_t>(end - from));
    window.resize(ReadBlock(reader, from, window));
    tokens.Clear();
    view::Decode(table, window, from, static_cast<int64_t>(window.size()), view::DataEnd::kHere,
                 tokens);
    return FirstMatch(tokens, text, range.report_from);
  };

  const size_t capacity = std::max<size_t>(block_size, 2) & ~size_t{1};
  std::vector<uint8_t> block(capacity);
  // A hole reads as zeros; where a zero cannot begin a match the scan jumps
  // over holes it meets while no match is under way.
  const bool skip_holes = reader.next_data && reader.next_hole && !pairs.MayStart(0);
  int64_t hole = skip_holes ? reader.next_hole(sync) : -1;
  uint32_t q = 0;
  int64_t offset = sync;  // of block[0], always even
  while (offset < length) {
    if (q == 0 && hole >= 0 && offset >= hole) {
      int64_t data = reader.next_data(offset);
      if (data < 0 || data > length) {
        data = length;
      }
      offset = std::max(offset, data & ~int64_t{1});
      hole = data < length ? reader.next_hole(data) : -1;
      if (offset >= length) {
        break;
      }
    }
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), length - offset));
    const size_t got = ReadBlock(reader, offset, std::span(block.data(), want));
    const uint8_t* buf = block.data();
    const size_t pair_end = got & ~size_t{1};
    size_t i = 0;
    while (i < pair_end) {
      if (q == 0) {
        i = pairs.SkipToStart(buf, i, got) & ~size_t{1};
        if (i >= pair_end) {
          break;
        }
      }
      const uint8_t step = pairs.Row(q)[buf[i] * 256U + buf[i + 1]];
      q = step & PairAutomaton::kState;
      if ((step & PairAutomaton::kMatched) != 0) {
        const int64_t at = offset + static_cast<int64_t>(i);
        if (const int64_t found = resolve(at, at + 2); found >= 0) {
          return SearchResult::Found(found);
        }
      }
      i += 2;
    }
    if (got != pair_end) {
      // An odd byte count ends the data: its last byte stands alone.
      const int64_t at = offset + static_cast<int64_t>(pair_end);
      if ((pairs.Single(q, buf[pair_end]) & PairAutomaton::kMatched) != 0) {
        if (const int64_t found = resolve(at, at + 1); found >= 0) {
          return SearchResult::Found(found);
        }
      }
      break;
    }
    if (got < want) {
      break;
    }
    offset += static_cast<int64_t>(got);
    if (!base::GoOn(progress, offset - sync, length - sync)) {
      return SearchResult::Cancelled();
    }
  }
  return SearchResult::NotFound();
}

// Any table, any text: decode block by block and run the text's automaton
// over the tokens' texts, keeping the last tokens a match can begin in.
SearchResult ScanTokens(const TranslationTable& table,
                        std::string_view text,
                        const Reader& reader,
                        const TextRange& range,
                        const base::Progress& progress,
                        size_t block_size) {
  const TextAutomaton automaton(text);
  const uint64_t size = text.size();
  const table::LineTable* lines = table.lines();
  const int64_t start = std::max<int64_t>(range.decode_from, 0);
  const int64_t sync = lines != nullptr ? start : start & ~int64_t{1};
  const int64_t length = range.length;
  // A block holds at least two whole tokens, so that each decode moves on.
  size_t longest = 2;
  if (const table::LineTables* tables = table.line_tables()) {
    for (const table::LineTable& one : tables->tables) {
      longest = std::max(longest, one.max_token_length());
    }
  }
  const size_t capacity = std::max(block_size, 2 * longest + 2);
  std::vector<uint8_t> block(capacity);
  view::Tokens tokens;

  // The tokens of earlier blocks whose text a match may still begin in.
  struct Recent {
    int64_t offset;
    uint64_t text_end;  // where its text ends in all the text shown so far
  };
  std::vector<Recent> carry;
  uint64_t shown = 0;  // the text of the blocks before this one
  uint32_t q = 0;
  int64_t offset = sync;  // a token's first byte
  view::DecodeState state = range.decode_state;
  while (offset < length) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), length - offset));
    const size_t got = ReadBlock(reader, offset, std::span(block.data(), want));
    const bool last = got < want || offset + static_cast<int64_t>(got) >= length;
    tokens.Clear();
    const int64_t used = view::Decode(
        table, std::span<const uint8_t>(block.data(), got), offset, static_cast<int64_t>(got),
        last ? view::DataEnd::kHere : view::DataEnd::kGoesOn, tokens, &state);
    const std::span<const view::Token> list = tokens.list();
    // The first token whose text ends after text byte `at` of this block holds it.
    auto holder_in_block = [list](uint64_t at) {
      return std::upper_bound(list.begin(), list.end(), at, [](uint64_t pos, const view::Token& t) {
        return pos < uint64_t{t.text_begin} + t.text_size;
      });
    };
    // The texts lie one after another: the automaton runs over them at once.
    const std::string_view block_text = tokens.text();
    for (size_t p = 0; p < block_text.size(); ++p) {
      q = automaton.Next(q, block_text[p]);
      if (q != size) {
        continue;
      }
      const uint64_t begin = shown + p + 1 - size;  // in all the text shown
      const int64_t holder =
          begin >= shown
              ? holder_in_block(begin - shown)->offset
              : std::upper_bound(carry.begin(), carry.end(), begin,
                                 [](uint64_t at, const Recent& r) { return at < r.text_end; })
                    ->offset;
      if (holder >= range.report_from) {
        return SearchResult::Found(holder);
      }
    }
    // Keep the tokens whose text ends within the last size - 1 bytes.
    const uint64_t total_shown = shown + block_text.size();
    auto stale = std::find_if(carry.begin(), carry.end(),
                              [&](const Recent& r) { return r.text_end + size > total_shown; });
    carry.erase(carry.begin(), stale);
    const uint64_t keep_from = block_text.size() >= size ? block_text.size() - size : 0;
    for (auto it = holder_in_block(keep_from); it != list.end(); ++it) {
      carry.push_back({it->offset, shown + it->text_begin + it->text_size});
    }
    shown = total_shown;
    if (last || used <= 0) {
      break;
    }
    offset += used;
    if (!base::GoOn(progress, offset - sync, length - sync)) {
      return SearchResult::Cancelled();
    }
  }
  return SearchResult::NotFound();
}

// The tokens of a line-format table found by direct lookup, without their
// texts: for the bytes at a place, the token's length and whether its text
// may hold the first byte of a match (a suffix of the text begins the search
// text, or the text holds all of it).
class LineSteps {
 public:
  // The bytes a step may look at past its place: any key, and the key of a
  // token joined to a one-byte one.
  static constexpr size_t kLook = LineTable::kMaxKeyLength + 1;

  struct Step {
    size_t length;
    bool verify;
  };

  LineSteps(const LineTable& lines, const TextAutomaton& automaton, std::string_view text)
      : lines_(lines), automaton_(automaton), two_(size_t{1} << 16) {
    const std::vector<LineEntry>& entries = lines.entries();
    // A match may begin in a linked token's hex bytes only with one of their characters.
    const bool hex_may_begin =
        std::string_view("<$>0123456789ABCDEF").find(text[0]) != std::string_view::npos;
    bool linked = false;
    std::vector<std::string_view> ones;  // the texts a one-byte token may show
    for (size_t b = 0; b < 256; ++b) {
      const LineEntry* one = lines.OneByte(static_cast<uint8_t>(b));
      if (one == nullptr) {
        ones.push_back(".");
      } else if (one->kind != EntryKind::kLinked) {
        ones.push_back(one->text);
      }
    }
    std::sort(ones.begin(), ones.end());
    ones.erase(std::unique(ones.begin(), ones.end()), ones.end());
    auto bits_of = [&](std::string_view shown, size_t key_length, EntryKind kind) {
      uint32_t bits = static_cast<uint32_t>(key_length);
      if (kind == EntryKind::kLinked) {
        return bits | kSlow | (MayHoldStart(shown) || hex_may_begin ? kVerify : 0);
      }
      bits |= MayHoldStart(shown) ? kVerify : 0;
      if (key_length == 1 && view::MayJoinAsFirst(shown)) {
        bits |= kSlow;
        for (std::string_view second : ones) {
          if (view::PairJoins(shown, second) && MayHoldStart(view::PairText(shown, second))) {
            bits |= kVerify;
          }
        }
      }
      return bits;
    };
    entry_bits_.reserve(entries.size());
    for (const LineEntry& e : entries) {
      entry_bits_.push_back(bits_of(e.text, e.key_length, e.kind));
      linked |= e.kind == EntryKind::kLinked;
    }
    unknown_bits_ = bits_of(".", 1, EntryKind::kPlain);

    for (size_t b1 = 0; b1 < 256; ++b1) {
      const auto first = static_cast<uint8_t>(b1);
      uint32_t* row = &two_[b1 * 256];
      if (!lines.HasKey(first, 2)) {
        std::fill_n(row, 256, ValueOf(lines.OneByte(first)));
        continue;
      }
      for (size_t b2 = 0; b2 < 256; ++b2) {
        const uint8_t pair[] = {first, static_cast<uint8_t>(b2)};
        row[b2] = ValueOf(lines.Match(pair));
      }
    }
    // Two-byte beginnings of longer keys: three-byte keys through a block of
    // the third byte (where none matches, what the first two bytes give),
    // longer ones the full way.
    std::vector<size_t> threes;  // entries of three-byte keys, by key
    std::vector<uint16_t> longer_prefixes;
    for (size_t k = 0; k < entries.size(); ++k) {
      const LineEntry& e = entries[k];
      if (e.key_length == 3) {
        threes.push_back(k);
      } else if (e.key_length > 3) {
        longer_prefixes.push_back(static_cast<uint16_t>(e.key >> (8 * (e.key_length - 2))));
      }
    }
    std::sort(threes.begin(), threes.end(),
              [&entries](size_t x, size_t y) { return entries[x].key < entries[y].key; });
    for (size_t k = 0; k < threes.size();) {
      const auto prefix = static_cast<uint16_t>(entries[threes[k]].key >> 8);
      const size_t block = third_.size() / 256;
      if (block >= kMaxThirdBlocks) {
        two_[prefix] = kSlow | kVerify;
        for (; k < threes.size() && entries[threes[k]].key >> 8 == prefix; ++k) {
        }
        continue;
      }
      third_.resize(third_.size() + 256, two_[prefix]);
      uint32_t* values = &third_[block * 256];
      for (; k < threes.size() && entries[threes[k]].key >> 8 == prefix; ++k) {
        values[entries[threes[k]].key & 255] = entry_bits_[threes[k]];
      }
      const bool verify =
          std::any_of(values, values + 256, [](uint32_t v) { return (v & kVerify) != 0; });
      two_[prefix] = kThird | (verify ? kVerify : 0) | static_cast<uint32_t>(block << 8);
    }
    for (uint16_t prefix : longer_prefixes) {
      two_[prefix] = kSlow | kVerify;
    }

    std::array<bool, 256> may{};
    for (size_t b = 0; b < 256; ++b) {
      for (size_t b2 = 0; b2 < 256 && !may[b]; ++b2) {
        may[b] = (two_[b * 256 + b2] & kVerify) != 0;
      }
      hard_end_[b] = !linked;
    }
    starts_.emplace(may);
    // A byte after which a token always ends: one that no longer key holds
    // before its last byte and that cannot begin a joined pair.
    for (const LineEntry& e : entries) {
      for (size_t k = 1; k < e.key_length; ++k) {
        hard_end_[static_cast<uint8_t>(e.key >> (8 * k))] = false;
      }
    }
    for (size_t b = 0; b < 256; ++b) {
      const LineEntry* one = lines.OneByte(static_cast<uint8_t>(b));
      if (view::MayJoinAsFirst(one == nullptr ? std::string_view(".") : one->text)) {
        hard_end_[b] = false;
      }
      any_hard_end_ |= hard_end_[b];
    }
  }

  const StartBytes& starts() const { return *starts_; }
  bool any_hard_end() const { return any_hard_end_; }
  bool HardEnd(uint8_t b) const { return hard_end_[b]; }

  // The first place from c on, below `region`, where a token would need a
  // look at its text (or, within kLook of `end`, might), or `region`.
  size_t NextCandidate(const uint8_t* buf, size_t c, size_t region, size_t end) const {
    for (;;) {
      c = starts_->Next(buf, c, region);
      if (c >= region || c + kLook > end || (Value(buf + c) & kVerify) != 0) {
        return c;
      }
      // Where the first bytes are common (a text of such keys), one by one
      // for a while rather than a search for each.
      for (const size_t stop = std::min(region, c + 32); ++c < stop;) {
        if ((*starts_)[buf[c]] && (c + kLook > end || (Value(buf + c) & kVerify) != 0)) {
          return c;
        }
      }
    }
  }

  // The token at buf[pos], whose first byte is at `offset` in the data; the
  // buffer holds `end` bytes, the data's last when `data_end`.
  Step At(const uint8_t* buf, size_t pos, size_t end, bool data_end, int64_t offset) const {
    if (pos + kLook <= end) {
      const uint32_t v = Value(buf + pos);
      if ((v & kSlow) == 0) {
        return {v & kLength, (v & kVerify) != 0};
      }
    }
    return Slow(std::span(buf + pos, end - pos), data_end, offset);
  }

 private:
  static constexpr uint32_t kLength = 0xF;
  static constexpr uint32_t kVerify = 0x10;        // may hold a match's first byte
  static constexpr uint32_t kSlow = 0x20;          // linked, joined or a longer key: the full way
  static constexpr uint32_t kThird = 0x40;         // the third byte decides: block value >> 8
  static constexpr size_t kMaxThirdBlocks = 1024;  // of 1 KiB each

  uint32_t Value(const uint8_t* p) const {
    uint32_t v = two_[p[0] * 256U + p[1]];
    if ((v & kThird) != 0) {
      v = third_[(v >> 8) * 256 + p[2]];
    }
    return v;
  }

  uint32_t ValueOf(const LineEntry* e) const {
    return e == nullptr ? unknown_bits_
                        : entry_bits_[static_cast<size_t>(e - lines_.entries().data())];
  }

  bool MayHoldStart(std::string_view shown) const {
    bool matched = false;
    return automaton_.Run(0, shown, matched) != 0 || matched;
  }

  // The token worked out as view::Decode does.
  Step Slow(std::span<const uint8_t> rest, bool data_end, int64_t offset) const {
    const LineEntry* e = lines_.Match(rest);
    const std::string_view shown = e == nullptr ? std::string_view(".") : e->text;
    if (e != nullptr && e->kind == EntryKind::kLinked) {
      size_t linked = e->linked_count;
      if (e->key_length + linked > rest.size()) {
        if (!data_end) {
          // Its bytes lie past the block: look at its text to be sure.
          return {e->key_length + linked, true};
        }
        linked = rest.size() - e->key_length;
      }
      bool matched = false;
      uint32_t q = automaton_.Run(0, shown, matched);
      for (uint8_t b : rest.subspan(e->key_length, linked)) {
        const auto escape = base::ByteEscape(b);
        q = automaton_.Run(q, std::string_view(escape.data(), escape.size()), matched);
      }
      return {e->key_length + linked, matched || q != 0};
    }
    const size_t key = e == nullptr ? 1 : e->key_length;
    if (key == 1 && offset % 2 == 0 && rest.size() > 1 && view::MayJoinAsFirst(shown)) {
      const LineEntry* f = lines_.Match(rest.subspan(1));
      if (f == nullptr || (f->key_length == 1 && f->kind != EntryKind::kLinked)) {
        const std::string_view second = f == nullptr ? std::string_view(".") : f->text;
        if (view::PairJoins(shown, second)) {
          return {2, MayHoldStart(view::PairText(shown, second))};
        }
      }
    }
    return {key, MayHoldStart(shown)};
  }

  const LineTable& lines_;
  const TextAutomaton& automaton_;
  std::vector<uint32_t> entry_bits_;  // per entry: key length and the bits above
  uint32_t unknown_bits_ = 1;
  std::vector<uint32_t> two_;    // by the first two bytes
  std::vector<uint32_t> third_;  // blocks of 256 by the third byte
  std::optional<StartBytes> starts_;
  std::array<bool, 256> hard_end_{};
  bool any_hard_end_ = false;
};

// A line-format table: find the token boundaries by direct lookup, look at a
// token's text only where it may hold a match's first byte, and there decode
// from that token on to see whether the match is there. A token boundary is
// known where a byte after which every token ends comes before; from there,
// or from the last boundary found, the lookup goes on to the place in
// question.
SearchResult ScanLines(const TranslationTable& table,
                       std::string_view text,
                       const Reader& reader,
                       const TextRange& range,
                       const base::Progress& progress,
                       size_t block_size) {
  const TextAutomaton automaton(text);
  const LineSteps steps(*table.lines(), automaton, text);
  constexpr size_t kLook = LineSteps::kLook;
  const int64_t sync = std::max<int64_t>(range.decode_from, 0);
  const int64_t length = range.length;
  const size_t capacity = std::max(block_size, 4 * kLook);
  std::vector<uint8_t> block(capacity);
  view::Tokens tokens;
  std::vector<uint8_t> window;

  // Whether a match begins in the text of the token at `at`, whose bytes
  // `held` begins (all of the data's last bytes when `held_to_end`).
  auto verify = [&](int64_t at, std::span<const uint8_t> held, bool held_to_end) {
    // First the few bytes of the block the match would take.
    size_t want = 16 + 2 * text.size() * table.lines()->max_key_length();
    std::span<const uint8_t> bytes = held.first(std::min(want, held.size()));
    bool at_end = held_to_end && bytes.size() == held.size();
    for (;;) {
      tokens.Clear();
      view::Decode(table, bytes, at, static_cast<int64_t>(bytes.size()),
                   at_end ? view::DataEnd::kHere : view::DataEnd::kGoesOn, tokens);
      if (!tokens.empty()) {
        const size_t first = tokens[0].text_size;
        const std::string_view shown = tokens.text();
        if (shown.find(text) < first) {
          return true;
        }
        if (at_end || shown.size() + 1 >= first + text.size()) {
          return false;
        }
      } else if (at_end) {
        return false;
      }
      // The texts so far end too soon to tell: read on.
      want = 2 * std::max(want, bytes.size());
      const auto wanted =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), length - at));
      window.resize(wanted);
      window.resize(ReadBlock(reader, at, window));
      bytes = window;
      at_end = window.size() < wanted || at + static_cast<int64_t>(window.size()) >= length;
    }
  };

  int64_t offset = sync;  // of block[0], a token boundary
  while (offset < length) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity), length - offset));
    const size_t got = ReadBlock(reader, offset, std::span(block.data(), want));
    const bool data_end = got < want || offset + static_cast<int64_t>(got) >= length;
    const uint8_t* buf = block.data();
    // Tokens that begin before `region` are looked at in this block.
    const size_t region = data_end ? got : got - kLook;
    // The boundary at or after `to`, from the last one known or a later one
    // that a byte ending every token shows.
    size_t known = 0;
    auto boundary_from = [&](size_t to) {
      size_t pos = known;
      if (steps.any_hard_end()) {
        for (size_t p = to; p > known; --p) {
          if (steps.HardEnd(buf[p - 1])) {
            pos = p;
            break;
          }
        }
      }
      while (pos < to) {
        pos += steps.At(buf, pos, got, data_end, offset + static_cast<int64_t>(pos)).length;
      }
      return pos;
    };
    for (size_t c = steps.NextCandidate(buf, 0, region, got); c < region;
         c = steps.NextCandidate(buf, c, region, got)) {
      known = boundary_from(c);
      if (known != c) {
        c = known;  // c lies inside a token
        continue;
      }
      const int64_t at = offset + static_cast<int64_t>(c);
      if (at >= range.report_from && steps.At(buf, c, got, data_end, at).verify &&
          verify(at, std::span(buf + c, got - c), data_end)) {
        return SearchResult::Found(at);
      }
      ++c;
    }
    if (data_end) {
      break;
    }
    offset += static_cast<int64_t>(boundary_from(region));
    if (!base::GoOn(progress, offset - sync, length - sync)) {
      return SearchResult::Cancelled();
    }
  }
  return SearchResult::NotFound();
}

// Through tables that switch: the bytes that may begin a token whose text
// holds a match's first byte are found as Find's other scans find theirs;
// at each, where tokens begin and which table reads them is found with
// view::TokenStarts (which keeps what it found, so that the next goes on
// from there), and the text decoded from it. None when the shown text of
// bytes no key matches, or a linked entry's escapes, may begin a match: then
// everything is decoded (ScanTokens).
std::optional<std::array<bool, 256>> SwitchStarts(const TranslationTable& table,
                                                  const TextAutomaton& automaton,
                                                  std::string_view text) {
  auto may_hold = [&](std::string_view shown) {
    bool matched = false;
    return automaton.Run(0, shown, matched) != 0 || matched;
  };
  if (may_hold(".")) {
    return std::nullopt;
  }
  std::array<bool, 256> may{};
  for (const LineTable& lines : table.line_tables()->tables) {
    for (const LineEntry& e : lines.entries()) {
      const auto first = static_cast<uint8_t>(e.key >> (8 * (e.key_length - 1)));
      if (e.kind == EntryKind::kLinked &&
          std::string_view("<$>0123456789ABCDEF").find(text[0]) != std::string_view::npos) {
        return std::nullopt;
      }
      // A one-byte token may join the next as a small-kana pair.
      if (may_hold(e.text) || (e.key_length == 1 && view::MayJoinAsFirst(e.text))) {
        may[first] = true;
      }
    }
  }
  return may;
}

SearchResult ScanSwitches(const TranslationTable& table,
                          std::string_view text,
                          const StartBytes& starts,
                          const Reader& reader,
                          const TextRange& range,
                          const base::Progress& progress,
                          size_t block_size) {
  const int64_t from = std::max<int64_t>(range.decode_from, 0);
  const int64_t length = range.length;
  // The data as seen from decode_from, where decoding begins.
  const view::ReadData shifted = [&](int64_t offset, std::span<uint8_t> out) {
    return ReadBlock(reader, from + offset, out);
  };
  view::TokenStarts finder;
  std::vector<uint8_t> block(std::max<size_t>(block_size, 64));
  std::vector<uint8_t> window;
  view::Tokens tokens;
  // Whether a match begins in the text of the token at `at`, read in `state`.
  auto verify = [&](int64_t at, const view::DecodeState& state) {
    size_t want = 64 + 8 * text.size();
    for (;;) {
      const auto wanted =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), length - at));
      window.resize(wanted);
      window.resize(ReadBlock(reader, at, window));
      const bool at_end = window.size() < want || at + std::ssize(window) >= length;
      tokens.Clear();
      view::DecodeState reading = state;
      view::Decode(table, window, at, std::ssize(window),
                   at_end ? view::DataEnd::kHere : view::DataEnd::kGoesOn, tokens, &reading);
      if (!tokens.empty()) {
        const size_t first = tokens[0].text_size;
        const std::string_view shown = tokens.text();
        if (shown.find(text) < first) {
          return true;
        }
        if (at_end || shown.size() + 1 >= first + text.size()) {
          return false;
        }
      } else if (at_end) {
        return false;
      }
      want *= 2;  // the texts so far end too soon to tell
    }
  };
  for (int64_t offset = std::max(from, range.report_from); offset < length;) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), length - offset));
    const size_t got = ReadBlock(reader, offset, std::span(block.data(), want));
    for (size_t c = starts.Next(block.data(), 0, got); c < got;
         c = starts.Next(block.data(), c + 1, got)) {
      const int64_t at = offset + static_cast<int64_t>(c);
      const view::TokenStarts::Found found =
          finder.TokenHolding(table, shifted, length - from, at - from, view::TokenStarts::kNoLimit,
                              range.decode_state);
      if (found.start + from == at && verify(at, found.state)) {
        return SearchResult::Found(at);
      }
    }
    if (got < want || got == 0) {
      break;
    }
    offset += static_cast<int64_t>(got);
    if (!base::GoOn(progress, offset - from, length - from)) {
      return SearchResult::Cancelled();
    }
  }
  return SearchResult::NotFound();
}

}  // namespace

namespace {

SearchResult FindSerially(const TranslationTable& table,
                          std::string_view text,
                          const Reader& reader,
                          const TextRange& range,
                          const base::Progress& progress,
                          size_t block_size) {
  const int64_t from = std::max<int64_t>(range.report_from, 0);
  if (from >= range.length) {
    return SearchResult::NotFound();
  }
  if (text.empty()) {
    return SearchResult::Found(from);
  }
  if (table.has_switches()) {
    const TextAutomaton automaton(text);
    if (const auto may = SwitchStarts(table, automaton, text)) {
      return ScanSwitches(table, text, StartBytes(*may), reader, range, progress, block_size);
    }
    return ScanTokens(table, text, reader, range, progress, block_size);
  }
  if (table.is_line_format()) {
    return ScanLines(table, text, reader, range, progress, block_size);
  }
  const ByteTexts texts(table);
  if (const auto places = PlainPlaces(texts, text)) {
    if (std::any_of(places->begin(), places->end(), [](const ByteSet& b) { return b.none(); })) {
      return SearchResult::NotFound();
    }
    return Find(Pattern::OfPlaces(*places), reader, from, range.length, progress, block_size);
  }
  if (text.size() <= PairAutomaton::kMaxText) {
    return ScanPairs(table, texts, text, reader, range, progress, block_size);
  }
  return ScanTokens(table, text, reader, range, progress, block_size);
}

// Each thread's piece of the data, in blocks (8 MiB of the usual ones);
// below eight pieces' worth of data the threads cost more than they save.
constexpr int64_t kPieceBlocks = 128;
constexpr int64_t kParallelPieces = 8;
// How far back a piece's first token is looked for.
constexpr int64_t kSyncBudget = int64_t{1} << 20;

// The most bytes a match of `text` can take, or nothing where that has no
// bound the search can see (tokens without text, as silent switches are).
std::optional<int64_t> MatchReach(const TranslationTable& table, std::string_view text) {
  int64_t chars = 0;
  for (size_t k = 0; k < text.size();) {
    base::NextChar(text, k);
    ++chars;
  }
  if (!table.is_line_format()) {
    return 2 * (chars + 1);  // a byte or a joined pair a character at least
  }
  if (table.has_switches()) {
    return std::nullopt;
  }
  int64_t longest = 1;
  for (const LineEntry& entry : table.lines()->entries()) {
    if (entry.text.empty()) {
      return std::nullopt;
    }
  }
  longest = static_cast<int64_t>(table.lines()->max_token_length());
  return (chars + 1) * longest;
}

// Calls visit(offset) for every match in [range.report_from, to) (to:
// the range's length when negative), on from each match's token: with no
// switches a token's first byte is read the same way whatever came before.
// Found(offset) when visit stopped there, else NotFound (or Cancelled).
SearchResult EachInRange(const TranslationTable& table,
                         std::string_view text,
                         const Reader& reader,
                         TextRange range,
                         int64_t to,
                         const std::function<bool(int64_t)>& visit,
                         const base::Progress& progress,
                         size_t block_size) {
  for (;;) {
    const SearchResult r = FindSerially(table, text, reader, range, progress, block_size);
    if (r.status == SearchResult::Status::kCancelled) {
      return r;
    }
    if (!r.found() || (to >= 0 && r.offset >= to)) {
      return SearchResult::NotFound();
    }
    if (!visit(r.offset)) {
      return r;
    }
    range.decode_from = r.offset;
    range.report_from = r.offset + 1;
    range.decode_state = {};
  }
}

// Whether a search is long enough to go a piece a thread, and can: a match
// has a reach the pieces can read on to.
bool InPiecesPays(const TranslationTable& table,
                  std::string_view text,
                  const TextRange& range,
                  size_t block_size) {
  const int64_t from = std::max<int64_t>(range.report_from, 0);
  const int64_t piece = kPieceBlocks * static_cast<int64_t>(block_size);
  return !text.empty() && MatchReach(table, text) && base::ThreadPool::Shared().threads() > 1 &&
         range.length - from >= kParallelPieces * piece;
}

// A long search goes a piece of the data a thread: each piece is searched
// as the serial search would search it, from the first byte of the token
// that holds the piece's first byte (a byte pair's even offset, or a start
// TokenStarts finds), reading on past the piece's end as far as a match
// begun in it can reach, and reporting only what begins in it; the pieces'
// findings are taken in order. search(sub, piece_to, found) searches one
// piece into its `Found`; take(found) gives the result to end with, if
// any; rest(from) goes on serially from a piece near which no start every
// reading agrees on lies.
template <typename Found, typename Search, typename Take, typename Rest>
SearchResult InPieces(const TranslationTable& table,
                      std::string_view text,
                      const Reader& reader,
                      const TextRange& range,
                      const base::Progress& progress,
                      size_t block_size,
                      Search&& search,
                      Take&& take,
                      Rest&& rest) {
  const int64_t from = std::max<int64_t>(range.report_from, 0);
  const int64_t reach = *MatchReach(table, text);
  const int64_t piece = kPieceBlocks * static_cast<int64_t>(block_size);
  base::ThreadPool& pool = base::ThreadPool::Shared();
  struct Piece {
    Found found;
    bool unsure = false;
  };
  std::vector<Piece> pieces(2 * pool.threads());
  std::optional<SearchResult> result;
  base::MakeInOrder(
      pool, static_cast<size_t>((range.length - from + piece - 1) / piece), pieces,
      [&](size_t k, Piece& mine) {
        mine = Piece{};
        const int64_t piece_from = from + static_cast<int64_t>(k) * piece;
        const int64_t piece_to = std::min(range.length, piece_from + piece);
        TextRange sub{.decode_from = piece_from,
                      .report_from = piece_from,
                      .length = std::min(range.length, piece_to + reach),
                      .decode_state = {}};
        if (piece_from == from) {
          sub.decode_from = range.decode_from;
          sub.decode_state = range.decode_state;
        } else if (table.is_line_format()) {
          view::TokenStarts starts;
          const view::TokenStarts::Found at =
              starts.TokenHolding(table, reader.read, range.length, piece_from, kSyncBudget);
          if (!at.exact) {
            mine.unsure = true;
            return;
          }
          sub.decode_from = at.start;
          sub.decode_state = at.state;
        }
        search(sub, piece_to, mine.found);
      },
      // Taken here, where progress may show.
      [&](size_t k, const Piece& mine) {
        const int64_t piece_from = from + static_cast<int64_t>(k) * piece;
        if (!base::GoOn(progress, piece_from - from, range.length - from)) {
          result = SearchResult::Cancelled();
        } else if (mine.unsure) {
          result = rest(piece_from);
        } else {
          result = take(mine.found);
        }
        return !result;
      },
      true);
  return result.value_or(SearchResult::NotFound());
}

}  // namespace

SearchResult FindShownText(const TranslationTable& table,
                           std::string_view text,
                           const Reader& reader,
                           const TextRange& range,
                           const base::Progress& progress,
                           size_t block_size) {
  if (!InPiecesPays(table, text, range, block_size)) {
    return FindSerially(table, text, reader, range, progress, block_size);
  }
  // The first piece with a match has the first match.
  return InPieces<SearchResult>(
      table, text, reader, range, progress, block_size,
      [&](const TextRange& sub, int64_t piece_to, SearchResult& found) {
        found = FindSerially(table, text, reader, sub, {}, block_size);
        if (found.found() && found.offset >= piece_to) {
          found = SearchResult::NotFound();  // the next piece's
        }
      },
      [](const SearchResult& found) { return found.found() ? std::optional(found) : std::nullopt; },
      [&](int64_t piece_from) {
        TextRange rest = range;
        rest.report_from = piece_from;
        return FindSerially(table, text, reader, rest, progress, block_size);
      });
}

SearchResult FindAllShownText(const TranslationTable& table,
                              std::string_view text,
                              const Reader& reader,
                              const TextRange& range,
                              const std::function<bool(int64_t)>& on_match,
                              const base::Progress& progress,
                              size_t block_size) {
  if (text.empty()) {
    return SearchResult::NotFound();
  }
  if (table.has_switches()) {
    // A match's token may be read in a switched table: where the decode
    // from the start stands there is looked up before going on.
    view::TokenStarts starts;
    TextRange at = range;
    for (;;) {
      const SearchResult r = FindSerially(table, text, reader, at, progress, block_size);
      if (!r.found()) {
        return r;
      }
      if (!on_match(r.offset)) {
        return r;
      }
      const view::TokenStarts::Found token =
          starts.TokenHolding(table, reader.read, range.length, r.offset);
      at = {.decode_from = token.start,
            .report_from = r.offset + 1,
            .length = range.length,
            .decode_state = token.state};
    }
  }
  if (!InPiecesPays(table, text, range, block_size)) {
    return EachInRange(table, text, reader, range, -1, on_match, progress, block_size);
  }
  return InPieces<std::vector<int64_t>>(
      table, text, reader, range, progress, block_size,
      [&](const TextRange& sub, int64_t piece_to, std::vector<int64_t>& found) {
        EachInRange(
            table, text, reader, sub, piece_to,
            [&found](int64_t offset) {
              found.push_back(offset);
              return true;
            },
            {}, block_size);
      },
      [&](const std::vector<int64_t>& found) -> std::optional<SearchResult> {
        for (const int64_t offset : found) {
          if (!on_match(offset)) {
            return SearchResult::Found(offset);
          }
        }
        return std::nullopt;
      },
      [&](int64_t piece_from) {
        TextRange rest = range;
        rest.report_from = piece_from;
        return EachInRange(table, text, reader, rest, -1, on_match, progress, block_size);
      });
}

}  // namespace tavro::search
