#!/usr/bin/env bash
# Bytes the editor writes to the terminal for one user action on the demo
# file: a click that moves the cursor, a drag step, each arrow key in the hex
# and the text pane, a byte typed in either pane, and a page change with the
# scroll bar's arrow. Measured on the pane output of tmux (80 x 25,
# TERM=xterm-256color), as bench/terminal_bytes.sh does. Goals: at most 47
# bytes for a cursor moved by a key, under 100 for another action that
# changes a mark or a label, under 2,000 for a page.
#
# Usage: bench/paging_bytes.sh [TAVRO] [SOURCE_DIR]
#   TAVRO defaults to build/tavro.
# Environment: DUMP=1 also prints each action's bytes, escapes shown as \e.
set -eu
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
tavro=$(realpath "${1:-$here/../build/tavro}")
source_dir=$(cd "${2:-$here/..}" && pwd)
source "$source_dir/tests/e2e/lib.sh"

dir="$E2E_TMP/demo"
mkdir "$dir"
cp "$source_dir/tables/kana.tbl" "$dir/ASCII.TBL"
cp "$source_dir/tables/demo.dat" "$dir/Temp.dat"

e2e_start "$dir" "$tavro"
e2e_wait_for "mukashi mukashi,"
out="$E2E_TMP/pane.out"
: >"$out"
e2e_tmux pipe-pane -t "$E2E_SESSION" -o "cat >> $(printf %q "$out")"
sleep 0.3

# measure TEXT ACTION [ARGS...]: runs the action, waits for the screen to
# show TEXT and prints the bytes that reached the pane meanwhile.
measure() {
  local text=$1 before after
  shift
  before=$(stat -c %s "$out")
  "$@"
  e2e_wait_for "$text" 5
  sleep 0.3
  after=$(stat -c %s "$out")
  if [[ ${DUMP:-} == 1 ]]; then
    printf '%s: ' "$*" >&2
    tail -c +$((before + 1)) "$out" | head -c $((after - before)) |
      python3 -c 'import sys; print(repr(sys.stdin.buffer.read())[2:-1])' >&2
  fi
  echo $((after - before))
}

# The offset label as it reads with the cursor at OFFSET (the blank after
# it tells 10 from 101).
at() { echo "Offset:  $1 "; }

hex_x=12 text_x=46 top=5
# A press in a pane also gives it the focus, and the focused pane's frame has
# a colour of its own, so the clicks that move the focus are counted apart.
focus_hex=$(measure "$(at 35)" e2e_click $((hex_x + 6)) $((top + 2)))
move_click=$(measure "$(at 101)" e2e_click $((hex_x + 10)) $((top + 6)))
e2e_mouse_down $((hex_x + 10)) $((top + 6))
drag_step=$(measure "$(at 102)" e2e_mouse_drag $((hex_x + 12)) $((top + 6)))
e2e_mouse_up $((hex_x + 12)) $((top + 6))
hex_right=$(measure "$(at 103)" e2e_keys Right)
hex_left=$(measure "$(at 102)" e2e_keys Left)
hex_down=$(measure "$(at 118)" e2e_keys Down)
hex_up=$(measure "$(at 102)" e2e_keys Up)
# In row 0 of the demo mu, ka, shi and a blank take 8 columns: byte 4.
focus_text=$(measure "$(at 4)" e2e_click $((text_x + 8)) $top)
# Row 0 reads mu ka shi, one byte each, and row 1 starts with a blank.
text_right=$(measure "$(at 5)" e2e_keys Right)
text_left=$(measure "$(at 4)" e2e_keys Left)
text_down=$(measure "$(at 20)" e2e_keys Down)
text_up=$(measure "$(at 4)" e2e_keys Up)
text_click=$(measure "$(at 0)" e2e_click $text_x $top)
# mu (B2) becomes X (58), and the cursor's marks move on to byte 1.
text_key=$(measure "││58" e2e_type X)
focus_hex_again=$(measure "$(at 1)" e2e_click $((hex_x + 2)) $top)
hex_key=$(measure "│5859" e2e_type Y)
page_down=$(measure "00000C0" e2e_click 79 18)
page_down_again=$(measure "0000180" e2e_click 79 18)
page_up=$(measure "00000C0" e2e_click 79 3)
verdict() { (($1 <= goal)) && echo met || echo missed; }
e2e_keys M-f x
# The bytes typed are not saved: Exit asks, and No ends without saving.
e2e_wait_for "Save changes to"
e2e_type n
e2e_wait_exit 10 >/dev/null

goal=47
printf '%-58s %6s bytes (goal %s: %s)\n' \
  "Right in the hex pane" "$hex_right" $goal "$(verdict "$hex_right")" \
  "Left in the hex pane" "$hex_left" $goal "$(verdict "$hex_left")" \
  "Down in the hex pane" "$hex_down" $goal "$(verdict "$hex_down")" \
  "Up in the hex pane" "$hex_up" $goal "$(verdict "$hex_up")" \
  "Right in the text pane" "$text_right" $goal "$(verdict "$text_right")" \
  "Left in the text pane" "$text_left" $goal "$(verdict "$text_left")" \
  "Down in the text pane" "$text_down" $goal "$(verdict "$text_down")" \
  "Up in the text pane" "$text_up" $goal "$(verdict "$text_up")"
printf '%-58s %6s bytes\n' \
  "click moving the cursor in the hex pane" "$move_click" \
  "drag step to the next byte in the hex pane" "$drag_step" \
  "click moving the cursor in the text pane (and the status)" "$text_click" \
  "byte typed in the text pane (the page drawn again)" "$text_key" \
  "byte typed in the hex pane (its echo)" "$hex_key" \
  "page down (scroll bar arrow)" "$page_down" \
  "page down again" "$page_down_again" \
  "page up" "$page_up" \
  "click moving the focus, offset pane to hex pane" "$focus_hex" \
  "click moving the focus, hex pane to text pane" "$focus_text" \
  "click moving the focus, text pane to hex pane" "$focus_hex_again"
