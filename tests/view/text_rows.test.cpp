#include "view/text_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "support/line_table.h"
#include "table/line_reader.h"

namespace tavro::view {
namespace {

using table::TranslationTable;
using testing::Lines;

// Lays out a page whose working copy holds `bytes` from the page's start on.
TextPage Layout(const TranslationTable& table, const std::vector<uint8_t>& bytes) {
  TextPage page;
  LayOutTextPage(table, bytes, 0, {}, 0, std::min<int64_t>(kPageBytes, std::ssize(bytes)), page);
  return page;
}

TEST(TextRows, ShownText) {
  const struct {
    std::string text;
    std::string shown;
    int64_t cells;
  } cases[] = {
      {"abc", "abc", 3},       {"あい", "あい", 4}, {"", "", 0},
      {"\n", "↵", 1},          {"\n\n", "↵", 1},    {"a\nb", "ab", 2},
      {"a\tb", "a.b", 3},      {"\x7f", ".", 1},    {"\u0085x", ".x", 2},
      {"\u00a0", "\u00a0", 1}, {"ｱ", "ｱ", 1},       {"か\u3099", "か\u3099", 2},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ShownText(c.text, out), c.cells) << c.text;
    EXPECT_EQ(out, c.shown) << c.text;
  }
}

TEST(TextRows, TokensShowOnTheRowWhereTheyBegin) {
  TranslationTable table = Lines("41=A\n4142=[AB]\n42=B\n$F0=L,3\n");
  std::vector<uint8_t> bytes(15, 0x41);  // fifteen A, then AB across the row end
  bytes.push_back(0x41);
  bytes.push_back(0x42);
  bytes.push_back(0x42);
  TextPage page = Layout(table, bytes);
  EXPECT_EQ(page.rows[0].text, std::string(15, 'A') + "[AB]");
  EXPECT_EQ(page.rows[0].token_count, 16u);
  EXPECT_EQ(page.rows[1].text, "B") << "the next row begins with the token after it";
  EXPECT_EQ(page.rows[1].first_token, 16u);
  for (size_t r = 2; r < page.rows.size(); ++r) {
    EXPECT_EQ(page.rows[r].text, "") << "the page stops at the working copy's end";
    EXPECT_EQ(page.rows[r].token_count, 0u);
  }

  // A token across the page's end is shown whole on the last row, with the
  // bytes after the page that go with it.
  std::vector<uint8_t> full(kPageBytes + 3, 0x42);
  full[kPageBytes - 1] = 0xF0;
  full[kPageBytes] = 0x01;
  full[kPageBytes + 1] = 0x02;
  full[kPageBytes + 2] = 0x03;
  TextPage last = Layout(table, full);
  EXPECT_EQ(last.rows[11].text, "BBBBBBBBBBBBBBBL<$01><$02><$03>");
  EXPECT_EQ(last.tokens.size(), static_cast<size_t>(kPageBytes));
}

std::string Repeat(std::string_view text, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    out += text;
  }
  return out;
}

TEST(TextRows, TheExampleOfTheTablesReadme) {
  TranslationTable table =
      Lines("# a few kana\n@Example\n05=か\n050F=が\n82A0=あ\n/00\n*0A\n$F0=<name>,1\n");
  TextPage page = Layout(table, {0x05, 0x0F, 0x05, 0x82, 0xA0, 0x0A, 0xF0, 0x03, 0x00, 0x7E});
  EXPECT_EQ(page.rows[0].text, "がかあ↵<name><$03>.");
}

// A row wider than the pane shows what fits and a mark at the edge it goes
// on past; a wide character the edge would cut shows as blanks.
TEST(TextRows, WideRowsShowAMarkAtTheirEdge) {
  TranslationTable table =
      Lines("41=A\n42=Bああ\n43=あ\n8140=あ\n4142=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n");
  const struct {
    std::vector<uint8_t> row;
    std::string shown;
    int64_t cells;
  } cases[] = {
      {std::vector<uint8_t>(16, 0x43), Repeat("あ", 16), 32},
      {{0x41, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40,
        0x81},
       "A" + Repeat("あ", 7) + ".",
       16},
      {{0x41, 0x42, 0x41, 0x41}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234\u00BB", 38},
      // 1 + 28 + 5 cells: the edge cuts the first あ of Bああ.
      {[] {
         std::vector<uint8_t> row(16, 0x43);
         row[0] = 0x41;
         row[15] = 0x42;
         return row;
       }(),
       "A" + Repeat("あ", 14) + "B \u00BB", 34},
  };
  for (const auto& c : cases) {
    const TextPage page = Layout(table, c.row);
    const TextRow& row = page.rows[0];
    EXPECT_EQ(row.cells, c.cells) << c.shown;
    EXPECT_EQ(ShownRow(row, ViewShowing(row, 0, 1)), c.shown);
  }
}

// The cursor's token past the edge scrolls its row: it shows at the right
// edge, the row's start behind a mark; at the row's end only that mark.
TEST(TextRows, ARowScrollsToShowAToken) {
  TranslationTable table = Lines("41=A\n42=0123456789\n43=あ\n");
  // A, then 4 × ten digits, then あ A: 1 + 40 + 2 + 1 = 44 cells.
  const TextPage page = Layout(table, {0x41, 0x42, 0x42, 0x42, 0x42, 0x43, 0x41});
  const TextRow& row = page.rows[0];
  ASSERT_EQ(row.cells, 44);
  // The fourth run of digits, cells 31 to 40.
  const RowView fourth = ViewShowing(row, 31, 10);
  EXPECT_TRUE(fourth.more_left);
  EXPECT_TRUE(fourth.more_right);
  EXPECT_EQ(fourth.PaneCell(40), 30) << "its last cell just inside the right mark";
  EXPECT_EQ(ShownRow(row, fourth), "\u00AB" + Repeat("0123456789", 3) + "\u00BB");
  // The last token: the row's end, with the left mark only.
  const RowView last = ViewShowing(row, 43, 1);
  EXPECT_TRUE(last.more_left);
  EXPECT_FALSE(last.more_right);
  EXPECT_EQ(ShownRow(row, last),
            "\u00AB" + std::string("23456789") + Repeat("0123456789", 2) + "あA");
  EXPECT_EQ(last.RowCell(0), last.shift) << "the mark stands for the cell beside it";
  for (const RowView& view : {fourth, last}) {
    int64_t cells = 0;
    std::string shown;
    ShownText(ShownRow(row, view), shown);
    cells = static_cast<int64_t>(base::TextCells(shown));
    EXPECT_EQ(cells, kTextPaneCells);
  }
}

// A token begun on the page before holds the page's first byte: a mark in
// the first cell, the rest of the page read from where it began.
TEST(TextRows, ATokenFromThePageBeforeShowsAsAMark) {
  TranslationTable table = Lines("8182=あ\n41=A\n82=X\n");
  std::vector<uint8_t> bytes(1 + kPageBytes, 0x41);
  bytes[0] = 0x81;  // at the offset before the page
  bytes[1] = 0x82;  // the page's first byte
  TextPage page;
  LayOutTextPage(table, bytes, kPageBytes - 1, {}, kPageBytes, kPageBytes, page);
  EXPECT_EQ(page.rows[0].text, "\u2026" + std::string(15, 'A'));
  EXPECT_EQ(page.tokens[0].offset, kPageBytes - 1);
  EXPECT_EQ(page.tokens[0].length, 2);
  EXPECT_EQ(page.first_cells[1], 1);
  EXPECT_EQ(TokenCells(page, 0), 1);
}

TEST(TextRows, TokenAtCell) {
  TranslationTable table = Lines("41=A\n8140=あ\n4142=long\n");
  // Row 0: A あ long A; row 1: past the end of the data.
  TextPage page = Layout(table, {0x41, 0x81, 0x40, 0x41, 0x42, 0x41});
  ASSERT_EQ(page.rows[0].text,
            "Aあlong"
            "A");
  const struct {
    int64_t row;
    int64_t cell;
    size_t token;
  } cases[] = {
      {0, 0, 0}, {0, 1, 1}, {0, 2, 1},  {0, 3, 2}, {0, 6, 2},
      {0, 7, 3}, {0, 8, 3}, {0, 31, 3}, {1, 0, 3}, {11, 5, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenAtCell(page, c.row, c.cell), c.token) << c.row << "," << c.cell;
  }
  EXPECT_EQ(TokenAtCell(Layout(table, {}), 0, 0), SIZE_MAX);
}

}  // namespace
}  // namespace tavro::view
