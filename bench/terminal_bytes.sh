#!/usr/bin/env bash
# Bytes the terminal backend sends for one changed cell, one changed row and
# a whole new screen, measured on the pane output of tmux (80 x 25,
# TERM=xterm-256color).
#
# Usage: bench/terminal_bytes.sh BUILD_DIR [SOURCE_DIR]
#   BUILD_DIR holds libtavro_host.a and libtavro_base.a (any build of the project).
#
# A small driver is compiled against the library: it shows a full screen,
# then on "1" changes one cell, on "r" one row, on "a" every cell's
# character and colour, on "t" and "k" a block of 12 rows of 32 cells, as
# the text pane's, in letters or in kana (16 wide characters a row), on "m"
# moves a cursor as the editor's moves one byte on (two marks in a pane of
# hex digits, one in a pane of text, a digit of the offset in a label of
# other colours), and quits on "q".
set -eu
build=$(cd "$1" && pwd)
source_dir=$(cd "${2:-$(dirname "$0")/..}" && pwd)
source "$source_dir/tests/e2e/lib.sh"

cat >"$E2E_TMP/driver.cpp" <<'EOF'
#include "host/terminal_backend.h"
#include "base/unicode.h"
using namespace tavro::host;
int main() {
  TerminalBackend backend;
  Screen screen;
  int round = 0;
  auto fill = [&] {
    for (int64_t y = 0; y < screen.height(); ++y) {
      for (int64_t x = 0; x < screen.width(); ++x) {
        screen.Put(x, y, static_cast<uint8_t>(0xB0 + (x + y + round) % 3),
                   static_cast<uint8_t>(Attr((x + round) % 8, (y + round) % 16)));
      }
    }
    screen.PutText(0, 0, "round " + std::to_string(round) + "   ", Attr(kBlue, kYellow));
  };
  fill();
  for (;;) {
    backend.Present(screen);
    auto event = backend.Poll(-1);
    if (!event || event->IsKey('q')) {
      break;
    }
    if (event->IsKey('1')) {
      Cell& cell = screen.At(40, 12);
      cell.ch = cell.ch == 'A' ? 'B' : 'A';
      screen.PutText(0, 24, cell.ch == 'A' ? "one A" : "one B", Attr(kBlue, kYellow));
    } else if (event->IsKey('r')) {
      ++round;
      screen.Fill({0, 10, 80, 1}, static_cast<uint8_t>('a' + round % 26), Attr(kBlack, kWhite));
      screen.PutText(0, 24, "row " + std::to_string(round) + "   ", Attr(kBlue, kYellow));
    } else if (event->IsKey('a')) {
      ++round;
      fill();
    } else if (event->IsKey('m')) {
      ++round;
      const uint8_t pane = Attr(kBlue, kBrightCyan);
      const uint8_t label = Attr(kBrightBlue, kBlack);
      const int64_t at = round % 15;
      screen.PutText(12, 6, "6B6B6B6B6B6B6B6B6B6B6B6B6B6B6B6B", pane);
      screen.PutText(12 + 2 * at, 6, "\xDB\xDB", pane);
      screen.PutText(46, 6, "kkkkkkkkkkkkkkkk", pane);
      screen.PutText(46 + at, 6, "\xDB", pane);
      screen.PutText(35, 19, " " + std::to_string(100 + at) + "   ", label);
    } else if (event->IsKey('t') || event->IsKey('k')) {
      ++round;
      const bool kana = event->IsKey('k');
      for (int64_t y = 5; y < 17; ++y) {
        std::string text;
        for (int64_t i = 0; i < 32; ++i) {
          if (kana && i % 2 == 0) {
            tavro::base::AppendUtf8(text, static_cast<char32_t>(0x3042 + (round + y + i / 2) % 80));
          } else if (!kana) {
            text += static_cast<char>('a' + (round + y + i) % 26);
          }
        }
        screen.PutUtf8(46, y, text, Attr(kBlue, kBrightCyan), 78);
      }
      screen.PutText(0, 24, (kana ? "kana " : "text ") + std::to_string(round) + "   ",
                     Attr(kBlue, kYellow));
    }
  }
  backend.Shutdown();
}
EOF
${CXX:-c++} -std=c++20 -O2 -I"$source_dir/src" "$E2E_TMP/driver.cpp" "$build/libtavro_host.a" "$build/libtavro_base.a" \
  -lncursesw -o "$E2E_TMP/driver"

e2e_start "$E2E_TMP" "$E2E_TMP/driver"
e2e_wait_for "round 0"
out="$E2E_TMP/pane.out"
: >"$out"
e2e_tmux pipe-pane -t "$E2E_SESSION" -o "cat >> $(printf %q "$out")"
sleep 0.3

# Sends a key, waits for the screen to show TEXT, and prints the bytes that
# reached the pane meanwhile.
measure() {
  local before after
  before=$(stat -c %s "$out")
  e2e_type "$1"
  e2e_wait_for "$2"
  sleep 0.3
  after=$(stat -c %s "$out")
  echo $((after - before))
}

# The status text in row 24 changes with each step, so "one cell" is two
# short runs of cells; the row of text costs the same in every case.
one=$(measure 1 "one A")
one_again=$(measure 1 "one B")
row=$(measure r "row 1")
all=$(measure a "round 2")
all_again=$(measure a "round 3")
text=$(measure t "text 4")
text_again=$(measure t "text 5")
kana=$(measure k "kana 6")
kana_again=$(measure k "kana 7")
# The cursor's first move draws its pane row whole; the next ones are moves.
move_first=$(measure m " 108")
move=$(measure m " 109")
move_again=$(measure m " 110")
e2e_type q
e2e_wait_exit 10 >/dev/null

printf '%-44s %6s bytes\n' \
  "one cell + a 5-cell status text" "$one" \
  "the same again" "$one_again" \
  "one row (80 cells) + status text" "$row" \
  "whole screen (2000 cells, new colours)" "$all" \
  "whole screen again" "$all_again" \
  "12 x 32 cells of letters + status text" "$text" \
  "the same, new letters" "$text_again" \
  "12 x 32 cells of kana + status text" "$kana" \
  "the same, new kana" "$kana_again" \
  "cursor move: first, drawing its rows" "$move_first" \
  "cursor move one byte on (marks, offset digit)" "$move" \
  "the same again" "$move_again"
