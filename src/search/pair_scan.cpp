#include "search/pair_scan.h"

#include <algorithm>
#include <memory>

#include "base/unicode.h"
#include "search/start_bytes.h"
#include "search/text_automaton.h"
#include "view/decode.h"

namespace tavro::search {

using table::TranslationTable;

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

namespace {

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

// The automaton over the byte pairs of a 256-field table: one step per pair
// at an even offset, the pair's text (joined or side by side) read through
// the text's automaton. A step's value holds the new state in its low seven
// bits and, in the top bit, whether a match ends within the pair.
class PairAutomaton {
 public:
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

}  // namespace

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

}  // namespace tavro::search
