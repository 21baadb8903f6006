#include "view/text_rows.h"

#include <cstdint>

#include "base/unicode.h"

namespace tavro::view {

namespace {

bool OnlyLineBreaks(std::string_view text) {
  return !text.empty() && text.find_first_not_of('\n') == std::string_view::npos;
}

constexpr std::string_view kLineBreakText = "\u21B5";  // ↵

// Calls put(utf8, width) for each character that `text` shows, and returns
// the cells they take.
template <typename Put>
int64_t EachShown(std::string_view text, Put put) {
  if (OnlyLineBreaks(text)) {
    put(kLineBreakText, 1);
    return 1;
  }
  int64_t cells = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const base::Utf8Char c = base::DecodeUtf8(text, pos);
    const std::string_view bytes = text.substr(pos, c.length);
    pos += c.length;
    if (c.valid && c.ch == '\n') {
      continue;
    }
    if (!c.valid) {
      put("\uFFFD", 1);  // a byte that is not UTF-8 is never sent on
      ++cells;
      continue;
    }
    if (base::ShownChar(c.ch) != c.ch) {
      put(".", 1);  // a control character
      ++cells;
      continue;
    }
    const int width = base::CharCells(c.ch);
    put(bytes, width);  // the character's own bytes
    cells += width;
  }
  return cells;
}

// Adds what a token's text shows to the row up to the pane's edge: a wide
// character that the edge would cut is left out, and all that follows it.
// `full` is set once the row can take nothing more. Returns the cells the
// whole text takes, clipped or not.
int64_t AppendShown(std::string_view text, TextRow& row, bool& full) {
  return EachShown(text, [&](std::string_view utf8, int width) {
    if (full || row.cells + width > kTextPaneCells) {
      full = true;
      return;
    }
    row.text.append(utf8);
    row.cells += width;
  });
}

}  // namespace

int64_t ShownText(std::string_view text, std::string& out) {
  return EachShown(text, [&](std::string_view utf8, int) { out.append(utf8); });
}

void LayOutTextPage(const table::TranslationTable& table,
                    std::span<const uint8_t> bytes,
                    int64_t page_offset,
                    int64_t page_length,
                    TextPage& out) {
  out.tokens.Clear();
  out.first_cells.clear();
  for (TextRow& row : out.rows) {
    row.first_token = 0;
    row.token_count = 0;
    row.text.clear();  // keeps its capacity for the next page
    row.cells = 0;
  }
  out.first_cells.reserve(static_cast<size_t>(kPageBytes));
  out.tokens.Reserve(static_cast<size_t>(kPageBytes), 4 * static_cast<size_t>(kPageBytes));
  Decode(table, bytes, page_offset, page_length, DataEnd::kHere, out.tokens);
  std::array<int64_t, kRows> row_cells{};
  std::array<bool, kRows> full{};
  for (size_t k = 0; k < out.tokens.size(); ++k) {
    const Token& token = out.tokens[k];
    const auto r = static_cast<size_t>((token.offset - page_offset) / kRowBytes);
    TextRow& row = out.rows[r];
    if (row.token_count == 0) {
      row.first_token = k;
    }
    ++row.token_count;
    out.first_cells.push_back(row_cells[r]);
    row_cells[r] += AppendShown(out.tokens.Text(token), row, full[r]);
  }
}

size_t TokenAtCell(const TextPage& page, int64_t row, int64_t cell) {
  for (int64_t r = row; r >= 0; --r) {
    const TextRow& shown = page.rows[static_cast<size_t>(r)];
    if (shown.token_count == 0) {
      continue;
    }
    size_t found = shown.first_token;
    if (r == row) {
      for (size_t k = shown.first_token; k < shown.first_token + shown.token_count; ++k) {
        if (page.first_cells[k] <= cell) {
          found = k;
        }
      }
      return found;
    }
    return shown.first_token + shown.token_count - 1;
  }
  return SIZE_MAX;
}

}  // namespace tavro::view
