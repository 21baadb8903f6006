#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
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
  std::string text;   // UTF-8, clipped at kTextPaneCells
  int64_t cells = 0;  // the cells `text` takes
};

// The text pane's page with a line-format table: decoding starts at the
// page's first byte; each token is shown whole on the row where it begins.
struct TextPage {
  Tokens tokens;
  // Per token: the cell of its row where its text starts, as if the row
  // were not clipped.
  std::vector<int64_t> first_cells;
  std::array<TextRow, kRows> rows;
};

// Appends what the text pane shows for a token's text to `out` and returns
// the cells it takes: a text of line breaks alone shows as U+21B5, other
// line breaks are not shown, and control characters (below U+0020, U+007F
// to U+009F) show as ".".
int64_t ShownText(std::string_view text, std::string& out);

// Lays out the page that starts at `page_offset`. `bytes` are the page's
// bytes that the working copy holds (`page_length` of them, up to 192)
// followed by those after the page, up to the table's longest token less
// one, so that a token at the page's end is decoded whole.
void LayOutTextPage(const table::TranslationTable& table,
                    std::span<const uint8_t> bytes,
                    int64_t page_offset,
                    int64_t page_length,
                    TextPage& out);

// The index of the token whose cells on `row` hold `cell`: past the row's
// text the row's last token; on a row where no token begins, the last token
// before it. SIZE_MAX when the page has no token up to that row.
size_t TokenAtCell(const TextPage& page, int64_t row, int64_t cell);

}  // namespace tavro::view
