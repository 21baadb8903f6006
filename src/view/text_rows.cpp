#include "view/text_rows.h"

#include <cstdint>

#include "view/char_width.h"

namespace tavro::view {

int64_t ShownText(std::string_view text, std::string& out) {
  if (!text.empty() && text.find_first_not_of('\n') == std::string_view::npos) {
    out += "\u21B5";
    return 1;
  }
  int64_t cells = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t ch = NextChar(text, pos);
    if (ch == '\n') {
      continue;
    }
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
      out += '.';
      ++cells;
      continue;
    }
    AppendUtf8(ch, out);
    cells += CharWidth(ch);
  }
  return cells;
}

namespace {

// Appends `text` to the row up to the pane's edge; a wide character that
// the edge would cut is left out, and so is all that follows it. False once
// the row is full.
bool AppendClipped(std::string_view text, TextRow& row) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const int width = CharWidth(NextChar(text, pos));
    if (row.cells + width > kTextPaneCells) {
      return false;
    }
    row.text.append(text.substr(start, pos - start));
    row.cells += width;
  }
  return true;
}

}  // namespace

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
  Decode(table, bytes, page_offset, page_length, DataEnd::kHere, out.tokens);
  std::string shown;  // one token's shown text; reused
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
    shown.clear();
    row_cells[r] += ShownText(out.tokens.Text(token), shown);
    if (!full[r]) {
      full[r] = !AppendClipped(shown, row);
    }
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
