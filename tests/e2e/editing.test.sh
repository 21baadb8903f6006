#!/usr/bin/env bash
# The cursor and overtyping in a real terminal: clicks and drags in the hex
# and text panes, the marks and the offset caption, keys that reach the
# working copy on disk.
#
# Usage: editing.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

# 400 bytes of 'a' through the built-in table (no ASCII.TBL here).
head -c 400 /dev/zero | tr '\0' a >"$dir/Temp.dat"
cp "$dir/Temp.dat" "$E2E_TMP/expected"

# Screen cells of the panes' inner areas.
hex_x=12 text_x=46 top=5
mark="█"

# Writes TEXT into the expected file at OFFSET: expect_bytes OFFSET TEXT
expect_bytes() {
  printf '%s' "$2" | dd of="$E2E_TMP/expected" bs=1 seek="$1" conv=notrunc status=none
}

# Waits until the offset caption reads CAPTION, then checks that the marks
# stand at byte column J of row R in the hex pane (two cells) and at column
# TEXT_COLUMN of row R in the text pane, and nowhere else.
# expect_cursor CAPTION R J TEXT_COLUMN
expect_cursor() {
  local caption=$1 r=$2 j=$3 text_column=$4
  local want screen rows deadline=$((SECONDS + 5))
  want=$(printf '%-8s' "$caption")
  while :; do
    screen=$(e2e_screen)
    rows=$(sed -n 20p <<<"$screen")
    [[ ${rows:35:8} == "$want" ]] && break
    ((SECONDS <= deadline)) || e2e_fail "the offset caption is not '$caption'"
    sleep 0.05
  done
  mapfile -t rows <<<"$screen"
  local y hex text want_hex want_text
  for ((y = 0; y < 12; y++)); do
    hex=${rows[y + top]:hex_x:32}
    text=${rows[y + top]:text_x:32}
    want_hex=$(printf '%32s' '')
    want_text=$want_hex
    if ((y == r)); then
      want_hex="${want_hex:0:2*j}$mark$mark${want_hex:2*j+2}"
      want_text="${want_text:0:text_column}$mark${want_text:text_column+1}"
    fi
    # Only the marks are compared: every other cell must be free of them.
    [[ ${hex//[^$mark]/ } == "$want_hex" ]] || e2e_fail "hex pane row $y: '$hex'"
    [[ ${text//[^$mark]/ } == "$want_text" ]] || e2e_fail "text pane row $y: '$text'"
  done
}

expect_file() {
  cmp "$E2E_TMP/expected" "$dir/Temp.dat" >&2 || e2e_fail "Temp.dat on disk: $1"
}

e2e_start "$dir" "$tavro"
e2e_wait_for "Ready"
e2e_wait_for "aaaaaaaaaaaaaaaa"

# A press in the hex pane at inner column 6 or 7 of row 2: byte column 3.
e2e_click $((hex_x + 7)) $((top + 2))
expect_cursor " 35" 2 3 3

# A press in the text pane, one cell per byte: the mark where the pointer
# is, the hex marks over the byte found, the walked bytes in the status.
e2e_click $((text_x + 5)) $((top + 4))
expect_cursor " 69" 4 5 5
row=$(e2e_row 18)
[[ ${row:45:7} == "aaaaaa " ]] || e2e_fail "status label: $row"

# Typing in the text pane (the press gave it the focus) writes each byte at
# once; the redraw shows them, and the marks and the caption follow the
# cursor to the byte the next key writes.
e2e_type "XY"
expect_bytes 69 XY
e2e_wait_for "aaaaaXY${mark}aaaaaaaa"
expect_cursor " 71" 4 7 7
row=$(e2e_row $((top + 4)))
[[ ${row:hex_x:32} == 6161616161585"9$mark$mark"6161616161616161 ]] || e2e_fail "the hex pane does not show 5859"
expect_file "XY at offsets 69 and 70"

# A drag with the left button held: the cursor follows inside the pane and
# stays put while the pointer is outside it.
e2e_mouse_down $hex_x $top
expect_cursor " 0" 0 0 0
e2e_mouse_drag $((hex_x + 9)) $((top + 1))
expect_cursor " 20" 1 4 4
# tmux reports some drag steps as motions with no button; the button is
# still held.
e2e_sgr 35 $((hex_x + 30)) $((top + 11)) M
expect_cursor " 191" 11 15 15
e2e_mouse_drag $((hex_x + 20)) $((top + 12)) # the pane's bottom border
e2e_mouse_drag $((text_x + 3)) $((top + 3))  # over the text pane
e2e_mouse_drag $((hex_x - 5)) $((top + 3))   # over the offset pane
e2e_mouse_drag $((hex_x + 12)) $((top + 6))
expect_cursor " 102" 6 6 6
e2e_mouse_up $((hex_x + 12)) $((top + 6))
# Once the button is up, motions move nothing (the key below would
# otherwise land at offset 17).
e2e_sgr 35 $((hex_x + 2)) $((top + 1)) M
e2e_mouse_drag $((hex_x + 2)) $((top + 1)) 2 # the right button
expect_cursor " 102" 6 6 6

# A key in the hex pane (the drag gave it the focus) writes the table's
# entry for it and echoes its code over the marks, which go on to the next
# byte.
e2e_type "Z"
expect_bytes 102 Z
deadline=$((SECONDS + 5))
# The echo covers both marks; the text pane's mark gives way to the
# character of the code.
until row=$(e2e_row $((top + 6))) &&
  [[ ${row:hex_x+12:4} == "5A$mark$mark" && ${row:text_x+6:1} == Z ]]; do
  ((SECONDS <= deadline)) || e2e_fail "no echo 5A in the hex pane"
  sleep 0.05
done
expect_file "Z at offset 102"

# Ctrl+G is a code like any other: the text pane writes byte 07. Alt+G asks
# for an offset instead and writes nothing.
e2e_click $text_x $((top + 8))
expect_cursor " 128" 8 0 0
e2e_keys C-g
expect_bytes 128 $'\a'
deadline=$((SECONDS + 5))
until cmp -s "$E2E_TMP/expected" "$dir/Temp.dat"; do
  ((SECONDS <= deadline)) || e2e_fail "Ctrl+G did not write 07 at offset 128"
  sleep 0.05
done
e2e_keys M-g
e2e_wait_for "Go to offset"
e2e_keys Escape
e2e_wait_gone "Go to offset"
expect_file "07 at offset 128, nothing from Alt+G"

# The edits were typed into Temp.dat itself: No leaves them there.
e2e_keys M-f x
e2e_wait_for "Save changes to temp.dat?"
e2e_keys n
e2e_expect_exit 5
expect_file "after Exit"
echo "PASS"
