#include "search/switch_scan.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "search/match_check.h"
#include "view/decode.h"
#include "view/pair_text.h"
#include "view/token_starts.h"

namespace tavro::search {

using table::EntryKind;
using table::LineEntry;
using table::LineTable;
using table::TranslationTable;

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
  const base::ReadData shifted = [&](int64_t offset, std::span<uint8_t> out) {
    return ReadBlock(reader, from + offset, out);
  };
  view::TokenStarts finder;
  std::vector<uint8_t> block(std::max<size_t>(block_size, 64));
  MatchCheck match_at(table, text, reader, length);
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
      if (found.start + from == at && match_at(at, 64 + 8 * text.size(), {}, false, &found.state)) {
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

}  // namespace tavro::search
