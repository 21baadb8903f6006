#include "search/token_scan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "search/text_automaton.h"
#include "view/decode.h"

namespace tavro::search {

using table::TranslationTable;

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

}  // namespace tavro::search
