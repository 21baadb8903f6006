#include "host/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/unicode.h"
#include "host/controls.h"
#include "support/picture_rows.h"

namespace tavro::host {
namespace {

constexpr uint8_t kA = Attr(kBlue, kWhite);

// The widths of row y's cells, one digit each.
std::string Widths(const Screen& screen, int64_t y) {
  std::string out;
  for (int64_t x = 0; x < screen.width(); ++x) {
    out += static_cast<char>('0' + screen.At(x, y).width);
  }
  return out;
}

TEST(ScreenCells, WideCharactersStayWhole) {
  struct Case {
    const char* what;
    std::function<void(Screen&)> draw;
    std::string row;     // UTF-8
    std::string widths;  // per cell
  };
  const Case cases[] = {
      {"two wide characters", [](Screen& s) { s.PutUtf8(0, 0, "かな", kA, 8); }, "かな    ",
       "20201111"},
      {"cut by the right edge: not drawn, a blank in its place",
       [](Screen& s) { s.PutUtf8(5, 0, "abか", kA, 8); }, "     ab ", "11111111"},
      {"cut by a clip edge inside the row",
       [](Screen& s) {
         s.PutUtf8(0, 0, "xxxxxxxx", kA, 8);
         s.PutUtf8(1, 0, "abか", kA, 4);
       },
       "xab xxxx", "11111111"},
      {"right half overwritten",
       [](Screen& s) {
         s.PutUtf8(0, 0, "かな", kA, 8);
         s.Put(1, 0, 'x', kA);
       },
       " xな    ", "11201111"},
      {"left half overwritten",
       [](Screen& s) {
         s.PutUtf8(0, 0, "かな", kA, 8);
         s.PutChar(2, 0, U'y', kA);
       },
       "かy     ", "20111111"},
      {"a wide character over halves of two others",
       [](Screen& s) {
         s.PutUtf8(0, 0, "かな", kA, 8);
         s.PutChar(1, 0, U'き', kA);
       },
       " き     ", "12011111"},
      {"a fill through a right half",
       [](Screen& s) {
         s.PutUtf8(2, 0, "か", kA, 8);
         s.Fill({3, 0, 5, 1}, '-', kA);
       },
       "   -----", "11111111"},
      {"control characters, bytes not UTF-8, a combining mark",
       [](Screen& s) {
         s.PutUtf8(0, 0,
                   "a\x01\x7F\xC2\x85\xFF"
                   "e\xCC\x81",
                   kA, 8);
       },
       "a...\uFFFDe  ", "11111111"},
  };
  for (const Case& c : cases) {
    Screen screen(8, 1);
    c.draw(screen);
    EXPECT_EQ(screen.RowUtf8(0), c.row) << c.what;
    EXPECT_EQ(Widths(screen, 0), c.widths) << c.what;
  }
}

TEST(ScreenCells, PrintsMoveOnByDisplayWidth) {
  Screen screen(10, 2);
  // Cells past the edge are not drawn but counted, as a print position moves.
  EXPECT_EQ(screen.PutUtf8(6, 0, "aかな", kA, 10), 5);
  EXPECT_EQ(screen.PutUtf8(0, 5, "かな", kA, 10), 4);
  EXPECT_EQ(screen.PutChar(0, 1, U'\u0301', kA), 0);
  EXPECT_EQ(screen.RowUtf8(0), "      aか ");
  // The code page 437 view: '?' for what it lacks, one character a cell.
  screen.Put(0, 1, 0xC9, kA);
  screen.PutUtf8(1, 1, "éか", kA, 10);
  EXPECT_EQ(screen.Text(0, 1, 4), "\xC9\x82?");
  EXPECT_EQ(screen.At(0, 1).ch, U'╔');
}

TEST(PictureBoxPrint, Utf8FromThePrintPositionClippedAtTheRightEdge) {
  PictureBox box("P", {0, 0, 7, 4}, kBlue, kWhite, 0);  // 5 x 2 inside
  box.PrintUtf8("ab", false);
  box.PrintUtf8("かな", false);
  EXPECT_EQ(testing::ImageRowUtf8(box, 0), "abか ");
  EXPECT_EQ(box.print_column(), 6);
  box.PrintUtf8("x\tか\r\nな", true);
  EXPECT_EQ(testing::ImageRowUtf8(box, 1), "な   ");
  EXPECT_EQ(box.print_row(), 2);
  // Code page 437 text over half of a wide character.
  box.SetPrintPosition(3, 0);
  box.Print("\xDB", false);
  EXPECT_EQ(testing::ImageRow(box, 0), "ab \xDB ");

  Screen screen(10, 4);
  // Drawn over wide characters: the one under the frame's edge loses its
  // other half, the one beyond is kept.
  screen.PutUtf8(1, 1, "ああああ", kA, 10);
  box.Draw(screen, 0, 0, false);
  EXPECT_EQ(screen.RowUtf8(1), "\u2502ab \u2588 \u2502あ ");
}

TEST(LabelCaption, Utf8TextIsShownInItsOwnCharacters) {
  struct Case {
    int64_t width;
    int64_t max_width;
    bool show_end;
    std::string shown;
  };
  const Case cases[] = {
      {8, 0, false, "かな.bin"},   // fits exactly
      {5, 0, false, "かな."},      // cut
      {3, 0, false, "か"},         // a wide character is not cut in half
      {5, 9, false, "かな.bin"},   // grows
      {6, 0, true, "\u00AB.bin"},  // the end, the mark first; な would not fit whole
      {7, 0, true, "\u00ABな.bin"},
  };
  for (const Case& c : cases) {
    Label label("L", {0, 0, c.width, 1}, kBlue, kWhite, "");
    label.set_max_width(c.max_width);
    label.set_show_end(c.show_end);
    label.SetCaptionUtf8("かな.bin");
    EXPECT_EQ(label.ShownUtf8(), c.shown) << c.width;
    Screen screen(12, 1);
    label.Draw(screen, 1, 0, false);
    EXPECT_EQ(screen.RowUtf8(0).substr(0, 1 + c.shown.size()), " " + c.shown) << c.width;
  }

  Label label("L", {0, 0, 10, 1}, kBlue, kWhite, "");
  label.SetCaptionUtf8("caf\xC3\xA9 \xFF.bin");  // a byte that is not UTF-8
  EXPECT_EQ(label.caption_utf8(), "caf\xC3\xA9 \xFF.bin");
  EXPECT_EQ(label.caption(), "caf\x82 ?.bin");
  EXPECT_EQ(label.ShownUtf8(), "caf\xC3\xA9 \xFF.bin");
  Screen screen(12, 1);
  label.Draw(screen, 0, 0, false);
  EXPECT_EQ(screen.RowUtf8(0), "café \uFFFD.bin  ");
  // Code page 437 captions read back in UTF-8 too.
  label.SetCaption("r\x82sum\x82");
  EXPECT_EQ(label.caption_utf8(), "résumé");
}

TEST(Utf8, DecodingRejectsWhatIsNotUtf8) {
  struct Case {
    std::string text;
    char32_t ch;
    size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", U'é', 2, true},
      {"\xE3\x81\x8B", U'か', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xC0\xAF", base::kReplacement, 1, false},          // overlong
      {"\xE0\x80\xAF", base::kReplacement, 1, false},      // overlong
      {"\xED\xA0\x80", base::kReplacement, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", base::kReplacement, 1, false},  // past U+10FFFF
      {"\xE3\x81", base::kReplacement, 1, false},          // cut short
      {"\x81", base::kReplacement, 1, false},              // a continuation alone
      {"\xE3"
       "a",
       base::kReplacement, 1, false},
  };
  for (const Case& c : cases) {
    const base::Utf8Char got = base::DecodeUtf8(c.text, 0);
    EXPECT_EQ(got.ch, c.ch) << c.text;
    EXPECT_EQ(got.length, c.length) << c.text;
    EXPECT_EQ(got.valid, c.valid) << c.text;
    if (c.valid) {
      std::string back;
      base::AppendUtf8(back, got.ch);
      EXPECT_EQ(back, c.text);
    }
  }
}

TEST(Utf8, DisplayWidths) {
  EXPECT_EQ(base::TextCells(std::string_view("abc")), 3);
  EXPECT_EQ(base::TextCells(std::string_view("かなカナ漢字")), 12);
  EXPECT_EQ(base::TextCells(std::string_view("ｶﾅ")), 2);              // halfwidth katakana
  EXPECT_EQ(base::TextCells(std::string_view("가\xEF\xBC\xA1")), 4);  // Hangul, fullwidth A
  EXPECT_EQ(base::TextCells(std::string_view("e\xCC\x81\xE2\x80\x8B")),
            1);                                                 // combining, zero width space
  EXPECT_EQ(base::TextCells(std::string_view("\xFF\xFE")), 2);  // each shown as U+FFFD
  EXPECT_EQ(base::CharCells(U'\u303F'), 1);
  EXPECT_EQ(base::CharCells(U'\u3000'), 2);
}

}  // namespace
}  // namespace tavro::host
