#!/usr/bin/env bash
# The demo font in a real terminal: tavro tiles draws it as a PNG picture of
# the expected size, the window's tile view draws half blocks in the hex pane
# in the 256 colours' greys, and the table typed from the glyphs reads the file's line of text.
#
# Usage: tiles.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$1" "$2"
cp "$src/tables/font.dat" font.dat

# 569 bytes: 36 tiles, 16 a row, each pixel 2 x 2.
"$tavro" tiles --format 2bpp-gb -o font.png font.dat || e2e_fail "tavro tiles failed"
header=$(head -c 24 font.png | od -An -tx1 | tr -d ' \n')
[[ ${header:0:16} == 89504e470d0a1a0a ]] || e2e_fail "font.png is no PNG: $header"
[[ ${header:32:16} == 0000010000000030 ]] || e2e_fail "font.png is not 256 x 48: $header"

e2e_start "$dir" "$tavro" font.dat
e2e_wait_for "Ready"
e2e_keys Tab M-i
e2e_wait_for "Tile at 0x0: 2bpp-gb 8x8"
[[ $(e2e_row 5) == *"│▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀│"* ]] || e2e_fail "no half blocks in the hex pane"
# The blank's tile, the second, is all paper: the white of the 256 colours'
# greys, on a terminal that has them.
colours=$(e2e_tmux capture-pane -t "$E2E_SESSION" -p -e | sed -n 6p)
[[ $colours == *$'\e[38;5;231m\e[48;5;231m▀'* ]] || e2e_fail "the blank tile is not in white"

e2e_keys Right
e2e_wait_for "Tile at 0x10"
e2e_type " "
e2e_wait_for "Save the table made from the font as"
e2e_keys Enter
e2e_wait_for "Code of this tile"
e2e_keys Enter
e2e_wait_for "00=  in font.tbl"
e2e_type "ABCDEFGHIJKLMNOPQRSTUVWXYZ!.,?'"
e2e_wait_for "1F=' in font.tbl"
e2e_keys Escape
e2e_wait_for "S. WAKE IT, IF Y"
e2e_expect_screen "OU DARE!"
[[ $(wc -l <font.tbl) == 32 ]] || e2e_fail "font.tbl has not 32 lines"
echo "tiles: ok"
