#!/usr/bin/env bash
# The shipped demo through the kana table, paged with the scroll bar's
# arrows and trough in a real terminal, clicked and held.
#
# Usage: page_view.test.sh TAVRO SOURCE_DIR
set -u
export LC_ALL=C.UTF-8 # rows are cut by characters, not bytes
tavro=$(realpath "$1")
source_dir=$2
source "$source_dir/tests/e2e/lib.sh"

dir="$E2E_TMP/demo"
mkdir "$dir"
cp "$source_dir/tables/kana.tbl" "$dir/ASCII.TBL"
cp "$source_dir/tables/demo.dat" "$dir/Temp.dat"
# 960 bytes: pages 0 to 5, the last one wholly past the end.
[[ $(stat -c %s "$dir/Temp.dat") == 960 ]] || e2e_fail "tables/demo.dat is not 960 bytes"

# Screen cells of the panes' inner areas and of the scroll bar.
offset_x=2 hex_x=12 text_x=46 top=5
bar_x=79 up_y=3 down_y=18 trough_top=4 trough_bottom=17

# The inner text of a pane's row: pane_row X WIDTH ROW [SCREEN]
pane_row() {
  local screen=${4-$(e2e_screen)}
  local -a rows
  mapfile -t rows <<<"$screen"
  echo "${rows[$(($3 + top))]:$1:$2}"
}

# The text pane's twelve rows, one a line.
text_pane() {
  local r
  for ((r = 0; r < 12; r++)); do pane_row $text_x 32 $r; done
}

# Waits until the offset pane's first row shows PAGE, then checks the other
# rows, the hex pane against the file and the offset caption (by default the
# offset of the page's first byte, the cursor index being 0).
# expect_page PAGE [CAPTION]
expect_page() {
  local page=$1 first
  first=$(printf '%07X ' $((page * 192)))
  local deadline=$((SECONDS + 5))
  until [[ $(pane_row $offset_x 8 0) == "$first" ]]; do
    ((SECONDS <= deadline)) || e2e_fail "page $page: the offset pane's first row is not $first"
    sleep 0.05
  done
  local screen r want got
  screen=$(e2e_screen)
  for ((r = 0; r < 12; r++)); do
    want=$(printf '%07X ' $((page * 192 + 16 * r)))
    got=$(pane_row $offset_x 8 $r "$screen")
    [[ $got == "$want" ]] || e2e_fail "page $page, row $r: offset $got, not $want"
    want=$(od -An -tx1 -v -j $((page * 192 + 16 * r)) -N 16 "$dir/Temp.dat" 2>/dev/null |
      tr -d ' \n' | tr a-f A-F)
    want=$(printf '%-32s' "$want")
    want=${want// /0} # past the end of the file the bytes read as 00
    got=$(pane_row $hex_x 32 $r "$screen")
    got=$(e2e_unmarked "$got" "$want") # the cursor's byte is marked
    [[ $got == "$want" ]] || e2e_fail "page $page, row $r: hex pane $got, file $want"
  done
  local caption
  caption=$(sed -n 20p <<<"$screen")
  [[ ${caption:35:8} == "$(printf '%-8s' "${2- $((page * 192))}")" ]] ||
    e2e_fail "page $page: offset caption '${caption:35:8}'"
}

e2e_start "$dir" "$tavro"
e2e_wait_for "mukashi mukashi,"
expect_page 0 "" # no caption before the first page change
# The kana come out romanised, a small yo joined with the ki before it, a
# small tsu doubling the consonant after it.
text_pane | grep -qF "mukashi mukashi,.aru chiisana" || e2e_fail "page 0: no mukashi mukashi"
text_pane | grep -qF "yumi! kyou ha ii tenki" || e2e_fail "page 0: no kyou"
text_pane | grep -qF ".matte! ano yama ni" || e2e_fail "page 0: no matte"
[[ $(e2e_row $trough_top) == *"■" ]] || e2e_fail "page 0: the thumb is not at the trough's top"

e2e_click $bar_x $down_y
expect_page 1
text_pane | grep -qF "arigatou gozai" || e2e_fail "page 1: no arigatou"
text_pane | grep -qF "mukashi" && e2e_fail "page 1 still shows page 0's text"

# A click in the trough below the thumb moves 10 pages, which the last page
# cuts short: page 5, every byte past the end of the file.
e2e_click $bar_x $trough_bottom
expect_page 5
[[ $(e2e_unmarked "$(pane_row $text_x 16 0)" "................") == "................" ]] ||
  e2e_fail "page 5: $(pane_row $text_x 32 0)"
[[ $(e2e_row $trough_bottom) == *"■" ]] || e2e_fail "page 5: the thumb is not at the trough's end"
e2e_click $bar_x $down_y
sleep 0.2
expect_page 5

e2e_click $bar_x $up_y
expect_page 4
text_pane | grep -qF "OWARI" || e2e_fail "page 4: no OWARI"

# Above the thumb: 10 pages back, cut short at page 0.
e2e_click $bar_x $trough_top
expect_page 0
e2e_click $bar_x $up_y
sleep 0.2
expect_page 0

# Held down, the down arrow goes on turning the pages until released; one
# press alone would turn only one.
e2e_mouse_down $bar_x $down_y
sleep 1.5
e2e_mouse_up $bar_x $down_y
expect_page 5

e2e_keys M-f x
e2e_expect_exit 5
cmp -s "$source_dir/tables/demo.dat" "$dir/Temp.dat" || e2e_fail "paging changed Temp.dat"
echo "PASS"
