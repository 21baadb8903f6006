#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/translation_table.h"
#include "view/decode.h"
#include "view/page_layout.h"

namespace tavro::view {

// The text pane's inner width in cells.
constexpr int64_t kTextPaneCells = 32;

// What one row of the text pane shows with a line-format table.
struct TextRow {
  size_t first_token = 0;  // the tokens that begin among the row's 16 bytes
  size_t token_count = 0;
  std::string text;   // UTF-8, the whole row, however wide
  int64_t cells = 0;  // the cells `text` takes
};

// The text pane's page with a line-format table: each token is shown whole
// on the row where it begins; a token begun on the page before, which holds
// the page's first byte, shows as kContinuedMark at the first row's start.
struct TextPage {
  Tokens tokens;
  // Per token: the cell of its row where its text starts.
  std::vector<int64_t> first_cells;
  std::array<TextRow, kRows> rows;
};

// The mark of a token begun on the page before.
constexpr std::string_view kContinuedMark = "\u2026";  // …
// The marks at a row's edges where it goes on past them.
constexpr std::string_view kMoreLeftMark = "\u00AB";   // «
constexpr std::string_view kMoreRightMark = "\u00BB";  // »

// Appends what the text pane shows for a token's text to `out` and returns
// the cells it takes: a text of line breaks alone shows as U+21B5, other
// line breaks are not shown, and control characters (below U+0020, U+007F
// to U+009F) show as ".".
int64_t ShownText(std::string_view text, std::string& out);

// Lays out the page that starts at `page_offset` (`page_length` bytes of it
// in the working copy, up to 192). `bytes` are the working copy's bytes from
// `start` on, the first byte of the token that holds the page's first byte
// (read in `state`), to the page's end and past it as far as a token at its
// end can reach.
void LayOutTextPage(const table::TranslationTable& table,
                    std::span<const uint8_t> bytes,
                    int64_t start,
                    const DecodeState& state,
                    int64_t page_offset,
                    int64_t page_length,
                    TextPage& out);

// The cells of the row that token `token` takes.
int64_t TokenCells(const TextPage& page, size_t token);

// A row wider than the pane shows kTextPaneCells of its cells, with a mark
// at each edge it goes on past: `shift` cells of it are out of view on the
// left.
struct RowView {
  int64_t shift = 0;
  bool more_left = false;
  bool more_right = false;
  // The pane's cell where the row's cell `cell` shows.
  int64_t PaneCell(int64_t cell) const { return cell - shift + (more_left ? 1 : 0); }
  // The row's cell that the pane's cell `pane_cell` shows (a mark: the
  // first cell beside it).
  int64_t RowCell(int64_t pane_cell) const {
    return std::max<int64_t>(pane_cell - (more_left ? 1 : 0), 0) + shift;
  }
};
// The view of `row` that shows its cells [from, from + width) (a token's):
// from the row's start when they fit there, else with them at its right
// edge (or their start at its left, for one wider than the pane).
RowView ViewShowing(const TextRow& row, int64_t from, int64_t width);
// What the pane shows of `row` in `view`: its marks and the characters that
// lie wholly in view, a wide one the edge would cut left out as blanks.
std::string ShownRow(const TextRow& row, const RowView& view);

// The index of the token whose cells on `row` hold `cell`: past the row's
// text the row's last token; on a row where no token begins, the last token
// before it. SIZE_MAX when the page has no token up to that row.
size_t TokenAtCell(const TextPage& page, int64_t row, int64_t cell);

}  // namespace tavro::view
