#include "search/text_search.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/thread_pool.h"
#include "base/unicode.h"
#include "search/line_scan.h"
#include "search/pair_scan.h"
#include "search/pattern.h"
#include "search/switch_scan.h"
#include "search/text_automaton.h"
#include "search/token_scan.h"
#include "view/token_starts.h"

// Which scan a table and a text take (pair_scan, line_scan, switch_scan,
// token_scan), and a long search a piece of the data a thread.
namespace tavro::search {

using table::LineEntry;
using table::TranslationTable;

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
  if (text.size() <= kMaxPairText) {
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
