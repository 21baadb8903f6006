#include "view/text_rows.h"

#include <algorithm>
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

}  // namespace

int64_t ShownText(std::string_view text, std::string& out) {
  return EachShown(text, [&](std::string_view utf8, int) { out.append(utf8); });
}

void LayOutTextPage(const table::TranslationTable& table,
                    std::span<const uint8_t> bytes,
                    int64_t start,
                    const DecodeState& state,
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
  DecodeState at = state;
  Decode(table, bytes, start, page_offset - start + page_length, DataEnd::kHere, out.tokens, &at);
  for (size_t k = 0; k < out.tokens.size(); ++k) {
    const Token& token = out.tokens[k];
    // A token begun on the page before stands at the first row's start.
    const int64_t on_page = std::max<int64_t>(token.offset - page_offset, 0);
    TextRow& row = out.rows[static_cast<size_t>(on_page / kRowBytes)];
    if (row.token_count == 0) {
      row.first_token = k;
    }
    ++row.token_count;
    out.first_cells.push_back(row.cells);
    if (token.offset < page_offset) {
      row.text.append(kContinuedMark);
      row.cells += 1;
    } else {
      row.cells += ShownText(out.tokens.Text(token), row.text);
    }
  }
}

int64_t TokenCells(const TextPage& page, size_t token) {
  for (const TextRow& row : page.rows) {
    if (token >= row.first_token && token < row.first_token + row.token_count) {
      const bool last = token + 1 == row.first_token + row.token_count;
      return (last ? row.cells : page.first_cells[token + 1]) - page.first_cells[token];
    }
  }
  return 0;
}

RowView ViewShowing(const TextRow& row, int64_t from, int64_t width) {
  RowView view;
  if (row.cells <= kTextPaneCells || from + width <= kTextPaneCells - 1) {
    view.more_right = row.cells > kTextPaneCells;
    return view;
  }
  // With both marks kTextPaneCells - 2 cells show; at the row's end, one more.
  view.more_left = true;
  view.shift = from + width - (kTextPaneCells - 2);
  if (view.shift + kTextPaneCells - 1 >= row.cells) {
    view.shift = row.cells - (kTextPaneCells - 1);
  }
  view.shift = std::max<int64_t>(std::min(view.shift, from), 1);
  view.more_right = view.shift + kTextPaneCells - 1 < row.cells;
  return view;
}

std::string ShownRow(const TextRow& row, const RowView& view) {
  if (!view.more_left && !view.more_right) {
    return row.text;
  }
  const int64_t first = view.shift;
  const int64_t end = first + kTextPaneCells - (view.more_left ? 1 : 0) - (view.more_right ? 1 : 0);
  std::string out(view.more_left ? kMoreLeftMark : "");
  int64_t cell = 0;
  EachShown(row.text, [&](std::string_view utf8, int width) {
    const int64_t at = cell;
    cell += width;
    if (at >= first && cell <= end) {
      out.append(utf8);
      return;
    }
    // Cut by an edge: blanks in the cells of it that are in view.
    for (int64_t c = std::max(at, first); c < std::min(cell, end); ++c) {
      out += ' ';
    }
  });
  if (view.more_right) {
    out.append(static_cast<size_t>(std::max<int64_t>(end - std::max(cell, first), 0)), ' ');
    out.append(kMoreRightMark);
  }
  return out;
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
