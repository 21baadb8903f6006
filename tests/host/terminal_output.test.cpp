#include "host/terminal_output.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/unicode.h"

namespace tavro::host {
namespace {

// Attr takes the background first: this is sent as 96;44 and kLabel as 30;104.
constexpr uint8_t kPane = Attr(kBlue, kBrightCyan);
constexpr uint8_t kLabel = Attr(kBrightBlue, kBlack);

Screen Blank(uint8_t attr = kPane) {
  Screen screen(20, 4);
  screen.Fill({0, 0, 20, 4}, ' ', attr);
  return screen;
}

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out += c == '\033' ? std::string("\\e")
           : c == '\b' ? std::string("\\b")
           : c == '\n' ? std::string("\\n")
                       : std::string(1, c);
  }
  return out;
}

// A screen before and after, and the bytes sent for the change: the first
// update of each case sends the whole of `before` from a terminal whose
// state is not known.
TEST(TerminalOutput, SendsTheChangedCellsWithTheShortestMoves) {
  struct Case {
    const char* what;
    void (*change)(Screen&);
    const char* sent;  // with \e for Esc
  };
  const Case cases[] = {
      {"nothing", [](Screen&) {}, ""},
      {"one cell: a move from the last one written, no colour",
       [](Screen& s) { s.PutText(5, 2, "x", kPane); }, "\\e[3;6Hx"},
      {"two runs on a row: a move right between them",
       [](Screen& s) {
         s.PutText(2, 1, "ab", kPane);
         s.PutText(12, 1, "cd", kPane);
       },
       "\\e[2;3Hab\\e[8Ccd"},
      {"a short gap of the same colour is written again rather than moved over",
       [](Screen& s) {
         s.PutText(2, 1, "a", kPane);
         s.PutText(4, 1, "b", kPane);
       },
       "\\e[2;3Ha b"},
      {"a run right below another: a line feed and backspaces between them",
       [](Screen& s) {
         s.PutText(6, 1, "ab", kPane);
         s.PutText(6, 2, "cd", kPane);
       },
       "\\e[2;7Hab\\n\\b\\bcd"},
      {"another colour, where the cursor stands: only the part of it that changes",
       [](Screen& s) { s.PutText(0, 3, "ok", Attr(kBlue, kYellow)); }, "\\e[93mok"},
      {"two colours: the cells of the colour already set go first",
       [](Screen& s) {
         s.PutText(0, 0, "L", kLabel);
         s.PutText(10, 3, "p", kPane);
       },
       "\\e[10Cp\\e[1;1H\\e[30;104mL"},
      {"a character six times over: written once and repeated",
       [](Screen& s) { s.PutText(2, 1, "======", kPane); }, "\\e[2;3H=\\e[5b"},
      {"five times: a repeat would be no shorter",
       [](Screen& s) { s.PutText(2, 1, "=====", kPane); }, "\\e[2;3H====="},
      {"blanks that end a row in another colour: erased",
       [](Screen& s) {
         s.Fill({4, 2, 16, 1}, ' ', kLabel);
         s.PutText(4, 2, "ab", kLabel);
       },
       "\\e[3;5H\\e[30;104mab\\e[K"},
      {"a wide character, and a cell under the terminal's edge",
       [](Screen& s) { s.PutUtf8(3, 0, "\xE3\x81\x8B", kPane, 20); }, "\\e[1;4H\xE3\x81\x8B"},
  };
  for (const Case& c : cases) {
    TerminalOutput output(TerminalCodes::Xterm());
    const Screen before = Blank();
    const std::string first = output.Update(nullptr, before, 20, 4);
    // Every row blank: erased, the cursor staying at the row's start, and
    // a line feed down to the next.
    EXPECT_EQ(Escaped(first), "\\e[1;1H\\e[96;44m\\e[K\\n\\e[K\\n\\e[K\\n\\e[K") << c.what;
    Screen after = before;
    c.change(after);
    EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), c.sent) << c.what;
  }
}

TEST(TerminalOutput, KnowsTheCursorOnlyWhereTheTerminalKeepsIt) {
  TerminalOutput output(TerminalCodes::Xterm());
  Screen before = Blank();
  output.Update(nullptr, before, 20, 4);
  Screen after = before;
  after.PutText(19, 1, "e", kPane);  // the last column: the cursor may wait to wrap
  EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), "\\e[2;20He");
  before = after;
  after.PutText(19, 2, "f", kPane);  // right below: a move down and left would be shorter
  EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), "\\e[3;20Hf");
  before = after;
  // A character the terminal measures otherwise than the screen is a mark
  // of the screen's width.
  TerminalCodes narrow = TerminalCodes::Xterm();
  // Claims one column for か, which takes two cells on the screen; sent as it is, it would shift
  // what follows on the row.
  narrow.cells = [](char32_t) { return 1; };
  TerminalOutput other(narrow);
  other.Update(nullptr, before, 20, 4);
  after.PutUtf8(6, 0, "\xE3\x81\x8B", kPane, 20);
  EXPECT_EQ(Escaped(other.Update(&before, after, 20, 4)), "\\e[1;7H\xEF\xBC\x9F");  // ？
}

TEST(TerminalOutput, LeavesTheLastCellAloneWhereWritingItWouldScroll) {
  TerminalCodes codes = TerminalCodes::Xterm();
  codes.last_cell = false;
  TerminalOutput output(codes);
  Screen before = Blank();
  before.PutText(0, 3, "abcdefghijklmnopqrst", kPane);
  output.Update(nullptr, before, 20, 4);
  Screen after = before;
  after.PutText(19, 3, "z", kPane);
  after.PutText(18, 3, "y", kPane);
  EXPECT_EQ(Escaped(output.Update(&before, after, 20, 4)), "\\by") << "the cursor stands after 18";
  // Only the cells the terminal has are sent.
  EXPECT_EQ(output.Update(&before, after, 10, 3), "");
}

// What an xterm shows after the bytes TerminalOutput sends, for the codes it
// sends with TerminalCodes::Xterm() (a backspace and a line feed as moves,
// the terminal's output processing off). A byte it does not know, a
// character written past the last column (the output never leans on the
// wrap), or a line feed that would scroll, is a failure.
class XtermModel {
 public:
  // The caller chooses the starting cells, so they can hold marks that reveal a cell never sent.
  explicit XtermModel(Screen shown) : shown_(std::move(shown)) {}

  const Screen& shown() const { return shown_; }

  void Apply(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
      if (bytes[pos] == '\b') {
        column_ = std::max<int64_t>(column_ - 1, 0);
        wrap_pending_ = false;
        ++pos;
      } else if (bytes[pos] == '\n') {
        ASSERT_LT(row_, shown_.height() - 1) << "a line feed on the last row scrolls";
        ++row_;
        wrap_pending_ = false;
        ++pos;
      } else if (bytes[pos] == '\033') {
        ASSERT_LT(pos + 2, bytes.size());
        ASSERT_EQ(bytes[pos + 1], '[');
        pos += 2;
        std::vector<int64_t> params{0};
        while (pos < bytes.size() && (std::isdigit(bytes[pos]) != 0 || bytes[pos] == ';')) {
          if (bytes[pos] == ';') {
            params.push_back(0);
          } else {
            params.back() = params.back() * 10 + (bytes[pos] - '0');
          }
          ++pos;
        }
        ASSERT_LT(pos, bytes.size());
        Control(bytes[pos++], params);
      } else {
        Print(base::NextChar(bytes, pos));
      }
    }
  }

 private:
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to PC order

  void Control(char final_char, const std::vector<int64_t>& params) {
    const int64_t n = std::max<int64_t>(params[0], 1);
    switch (final_char) {
      case 'H':
        row_ = n - 1;
        column_ = std::max<int64_t>(params.size() > 1 ? params[1] : 0, 1) - 1;
        break;
      case 'G':
        column_ = n - 1;
        break;
      case 'C':
        column_ = std::min(column_ + n, shown_.width() - 1);
        break;
      case 'D':
        column_ = std::max<int64_t>(column_ - n, 0);
        break;
      case 'B':
        row_ = std::min(row_ + n, shown_.height() - 1);
        break;
      case 'A':
        row_ = std::max<int64_t>(row_ - n, 0);
        break;
      case 'b':
        for (int64_t k = 0; k < n; ++k) {
          Print(last_);
        }
        return;
      case 'K':
        ASSERT_EQ(back256_, 0) << "an erase in a colour of the 256";
        shown_.Fill({column_, row_, shown_.width() - column_, 1}, ' ', attr_);
        break;
      case 'm':
        for (size_t i = 0; i < params.size(); ++i) {
          const int64_t p = params[i];
          if (p == 38 || p == 48) {
            ASSERT_LT(i + 2, params.size());
            ASSERT_EQ(params[i + 1], 5);
            ASSERT_TRUE(params[i + 2] > 0 && params[i + 2] < 256) << params[i + 2];
            (p == 38 ? fore256_ : back256_) = static_cast<uint8_t>(params[i + 2]);
            i += 2;
            continue;
          }
          ASSERT_TRUE((p >= 30 && p <= 37) || (p >= 40 && p <= 47) || (p >= 90 && p <= 97) ||
                      (p >= 100 && p <= 107))
              << p;
          const int colour = kPc[p % 10] + (p >= 90 ? 8 : 0);
          const bool fore = p < 40 || (p >= 90 && p < 100);
          attr_ = fore ? Attr(attr_ >> 4, colour) : Attr(colour, attr_ & 15);
          (fore ? fore256_ : back256_) = 0;
        }
        break;
      default:
        FAIL() << "unknown control " << final_char;
    }
    wrap_pending_ = false;
  }

  void Print(char32_t ch) {
    ASSERT_FALSE(wrap_pending_) << "a character past the last column";
    const int64_t cells = base::CharCells(ch);
    ASSERT_LE(column_ + cells, shown_.width());
    shown_.PutChar(column_, row_, ch, attr_);
    shown_.At(column_, row_).fore256 = fore256_;
    shown_.At(column_, row_).back256 = back256_;
    last_ = ch;
    column_ += cells;
    if (column_ == shown_.width()) {
      column_ = shown_.width() - 1;
      wrap_pending_ = true;
    }
  }

  Screen shown_;
  int64_t row_ = 0;
  int64_t column_ = 0;
  bool wrap_pending_ = false;
  uint8_t attr_ = Attr(kBlack, kWhite);
  uint8_t fore256_ = 0;
  uint8_t back256_ = 0;
  char32_t last_ = U' ';
};

// Random screens of few characters and colours, in runs, so that moves,
// bridged gaps, repeats and erased row ends all come up: what the terminal
// shows after each update is the screen.
TEST(TerminalOutput, WhatTheTerminalShowsIsTheScreen) {
  std::mt19937 random(29);
  const char32_t kChars[] = {U' ', U' ', U'=', U'a', U'\u2550', U'\u304B'};
  const uint8_t kAttrs[] = {kPane, kLabel, Attr(kBlack, kWhite)};
  auto scribble = [&](Screen& screen, int strokes) {
    for (int k = 0; k < strokes; ++k) {
      const auto y = static_cast<int64_t>(random() % screen.height());
      auto x = static_cast<int64_t>(random() % screen.width());
      const char32_t ch = kChars[random() % std::size(kChars)];
      const uint8_t attr = kAttrs[random() % std::size(kAttrs)];
      // Some strokes in greys of the 256 colours over the attribute's, the
      // foreground or the background or both, mostly the same all along.
      const bool greys = random() % 3 == 0;
      const auto grey = [&](int none_in) {
        return random() % none_in == 0 ? uint8_t{0} : Grey256(static_cast<int>(random() % 26));
      };
      uint8_t fore = grey(4);
      uint8_t back = grey(3);
      for (auto n = random() % 12; n > 0 && x < screen.width(); --n) {
        const int64_t cells = screen.PutChar(x, y, ch, attr);
        if (random() % 4 == 0) {
          fore = grey(4);
          back = grey(3);
        }
        if (greys && cells == 1) {
          screen.At(x, y).fore256 = fore;
          screen.At(x, y).back256 = back;
        }
        x += std::max<int64_t>(cells, 1);
      }
    }
  };
  for (int trial = 0; trial < 300; ++trial) {
    const int64_t width = 8 + static_cast<int64_t>(random() % 20);
    const int64_t height = 1 + static_cast<int64_t>(random() % 6);
    TerminalCodes codes = TerminalCodes::Xterm();
    codes.last_cell = trial % 3 != 0;
    TerminalOutput output(codes);
    Screen before(width, height);
    scribble(before, 8);
    Screen unknown(width, height);
    unknown.Fill({0, 0, width, height}, '#', kLabel);
    XtermModel terminal(unknown);
    terminal.Apply(output.Update(nullptr, before, width, height));
    for (int step = 0; step < 4 && !HasFatalFailure(); ++step) {
      Screen after = before;
      scribble(after, 1 + static_cast<int>(random() % 4));
      terminal.Apply(output.Update(&before, after, width, height));
      Screen expected = after;
      if (!codes.last_cell) {
        // Never written; an erase may have blanked it.
        expected.At(width - 1, height - 1) = terminal.shown().At(width - 1, height - 1);
      }
      ASSERT_EQ(terminal.shown().ToUtf8(), expected.ToUtf8()) << "trial " << trial;
      for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
          const Cell& got = terminal.shown().At(x, y);
          const Cell& want = expected.At(x, y);
          ASSERT_TRUE(got == want)
              << "trial " << trial << " at " << x << "," << y << ": " << int{got.attr} << "/"
              << int{got.width} << "/" << int{got.fore256} << "/" << int{got.back256} << " for "
              << int{want.attr} << "/" << int{want.width} << "/" << int{want.fore256} << "/"
              << int{want.back256};
        }
      }
      before = after;
    }
  }
}

}  // namespace
}  // namespace tavro::host
