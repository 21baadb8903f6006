#!/usr/bin/env bash
# What the translator reads at the page's edges, in a real terminal: a
# Shift-JIS character across two pages through the shipped sjis.tbl is one
# character, shown on the page where it begins and as a mark on the next; a
# row of long dictionary entries shows a mark where it goes on, and scrolls
# to the token the cursor is on.
#
# Usage: page_edges.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"
cp "$src/tables/sjis.tbl" sjis.tbl

# 191 A, then こ (82 B1) at BF-C0, then ABC: the next page's first byte is
# the second byte of こ, which alone would read as ｱ.
{
  head -c 191 /dev/zero | tr '\0' 'A'
  printf '\x82\xb1ABC'
} >edge.dat
e2e_start "$dir" "$tavro" -t sjis.tbl edge.dat
e2e_wait_for "AAAAAAAAAAAAAAAこ"
e2e_keys PageDown
e2e_click 2 5 # a click on the offset pane draws the page without the marks
e2e_wait_for "B1414243000000000000000000000000││…ABC"
e2e_row 5 | grep -q 'ｱ' && e2e_fail "the second byte of こ shows as ｱ: $(e2e_row 5)"
e2e_keys M-f x
e2e_expect_exit

# A row of long entries: the mark at its right edge; the cursor moved to
# its last token scrolls the row, which then shows it.
printf '41=A\n42=[おかねが　たりませんが]\n43=あ\n44=い\n45=う\n' >dict.tbl
printf 'ABBBCDE' >dict.dat
e2e_start "$dir" "$tavro" -t dict.tbl dict.dat
e2e_wait_for "A[おかねが　たりませんが][おか »"
# The text pane's first cell: a press there puts the cursor on A.
e2e_click 46 5
for _ in 1 2 3 4 5 6; do
  e2e_keys Right
done
e2e_wait_for "あい██"
e2e_expect_screen "││«"
e2e_wait_for "45 = う"
e2e_keys M-f x
e2e_expect_exit
echo "page edges: ok"
