#!/usr/bin/env bash
# The program in a real xterm (its default resources, a UTF-8 locale) under
# Xvfb: Alt+letter opens each menu, though a stock xterm sends Alt+f as the
# letter "æ" unless asked to send Esc f; the mouse opens File and picks Exit;
# and after the end Alt+f is "æ" again. tmux cannot show any of this, as it
# always sends Esc f.
#
# Skipped (exit code 77) when xterm, Xvfb or xdotool is missing. On a failure
# the screen's text is printed and, with xwd, a screenshot is kept.
#
# Usage: xterm.test.sh TAVRO SOURCE_DIR
set -u
export LC_ALL=C.UTF-8
tavro=$(realpath "$1")
src=$(realpath "$2")

missing=()
for program in xterm Xvfb xdotool; do
  command -v "$program" >/dev/null || missing+=("$program")
done
if ((${#missing[@]})); then
  echo "xterm: skipped: ${missing[*]} not installed"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavro-xterm.XXXXXX")
xvfb_pid=""
xterm_pid=""
cleanup() {
  [[ -n $xterm_pid ]] && kill "$xterm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The xterm's screen as text, through its print-immediate action (bound to a
# key the program never sees).
screen() {
  rm -f "$tmp"/dump*
  xdotool key --clearmodifiers ctrl+shift+F12
  local i
  for ((i = 0; i < 50; i++)); do
    if compgen -G "$tmp/dump*" >/dev/null; then
      sleep 0.05 # let xterm finish the file
      cat "$tmp"/dump*
      return 0
    fi
    sleep 0.05
  done
  echo "(no screen dump)"
}

fail() {
  echo "FAIL: $*" >&2
  if [[ -n $xterm_pid ]] && kill -0 "$xterm_pid" 2>/dev/null; then
    echo "--- screen ---" >&2
    screen >&2
    echo "--------------" >&2
  fi
  if command -v xwd >/dev/null; then
    local shot
    shot=$(mktemp "${TMPDIR:-/tmp}/tavro-xterm-failure.XXXXXX.xwd")
    xwd -root -silent -out "$shot" && echo "screenshot: $shot (view with xwud -in)" >&2
  fi
  exit 1
}

wait_for() {
  local text=$1 deadline=$((SECONDS + ${2:-10}))
  while ((SECONDS <= deadline)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $text"
}

wait_gone() {
  local text=$1 deadline=$((SECONDS + ${2:-10}))
  while ((SECONDS <= deadline)); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.1
  done
  fail "timed out waiting for this to go: $text"
}

# Xvfb picks a free display number and writes it to the descriptor named.
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
  [[ -s $tmp/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
  sleep 0.1
done
[[ -s $tmp/display ]] || fail "Xvfb gave no display number"
export DISPLAY=":$(cat "$tmp/display")"

# Starts the program in a fresh xterm of 80 x 25, in a folder whose working
# copy holds the demo. Its exit code goes to $tmp/code; then a raw read of two
# bytes, for what a key sends once the program has ended, goes to
# $tmp/after.
start() {
  if [[ -n $xterm_pid ]]; then
    kill "$xterm_pid" 2>/dev/null
    wait "$xterm_pid" 2>/dev/null
  fi
  local dir
  dir=$(mktemp -d "$tmp/case.XXXXXX")
  cp "$src/tables/demo.dat" "$dir/Temp.dat"
  cp "$src/tables/kana.tbl" "$dir/ASCII.TBL"
  rm -f "$tmp/code" "$tmp/after"
  (cd "$dir" && exec xterm -geometry 80x25 \
    -xrm "XTerm*printFileImmediate: $tmp/dump" -xrm 'XTerm*printAttributes: 0' \
    -xrm 'XTerm*printOptsImmediate: 1' \
    -xrm 'XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()' \
    -e sh -c '"$0"; echo $? >"$1/code"; stty raw -echo; dd bs=1 count=2 of="$1/after" 2>/dev/null' \
    "$tavro" "$tmp" >"$tmp/xterm.log" 2>&1) &
  xterm_pid=$!
  window=$(xdotool search --sync --class xterm | head -1)
  [[ -n $window ]] || fail "no xterm window: $(cat "$tmp/xterm.log")"
  xdotool windowfocus --sync "$window"
  wait_for "mukashi mukashi"
}

expect_exit_0() {
  local i
  for ((i = 0; i < 50; i++)); do
    [[ -s $tmp/code ]] && break
    sleep 0.1
  done
  [[ -s $tmp/code ]] || fail "$1: the program did not end"
  [[ $(cat "$tmp/code") == 0 ]] || fail "$1: exit code $(cat "$tmp/code")"
}

# The cell (column, row) under the mouse, from the window's size in pixels
# (xterm's inner border is 2 pixels).
click_cell() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  local cell_w=$(((WIDTH - 4) / 80)) cell_h=$(((HEIGHT - 4) / 25))
  xdotool mousemove --window "$window" $((2 + $1 * cell_w + cell_w / 2)) \
    $((2 + $2 * cell_h + cell_h / 2)) click 1
}

# --- Alt+letter opens every menu; Alt+F then x ends the program. ---
start
for menu in "e:│ Find" "t:│ Set Translation table" "h:│ About  "; do
  xdotool key "alt+${menu%%:*}"
  wait_for "${menu#*:}"
  xdotool key Escape
  wait_gone "${menu#*:}"
done
xdotool key alt+f
wait_for "│ Make patch... │"
xdotool key x
expect_exit_0 "Alt+F, x"
# The mode is put back: Alt+f is the letter æ (C3 A6) again.
xdotool key alt+f
for ((i = 0; i < 50; i++)); do
  [[ $(wc -c <"$tmp/after" 2>/dev/null) == 2 ]] && break
  sleep 0.1
done
[[ $(od -An -tx1 "$tmp/after" 2>/dev/null | tr -d ' \n') == c3a6 ]] ||
  fail "after the end Alt+f sends $(od -An -tx1 "$tmp/after" 2>/dev/null), not c3 a6"

# --- The mouse: the File title, then Exit. ---
start
click_cell 2 3
wait_for "│ Exit"
row=$(screen | grep -nF "│ Exit" | cut -d: -f1)
click_cell 4 $((row - 1))
expect_exit_0 "File, Exit with the mouse"

# --- A larger terminal: the form stays at its place and size, with a box
# open, and every cell beyond it takes the background, not xterm's white. ---
start
xdotool key alt+h
wait_for "│ About"
xdotool key a
wait_for "Welcome to"
xdotool windowsize --usehints "$window" 100 30
for ((i = 0; i < 50; i++)); do
  [[ $(screen | head -1 | wc -L) -ge 100 ]] && break
  sleep 0.1
done
wait_for "Welcome to"
sleep 0.3 # the frame after the resize
eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
cell_w=$(((WIDTH - 4) / 100))
cell_h=$(((HEIGHT - 4) / 30))
xwd -id "$window" -silent -out "$tmp/large.xwd" || fail "no screenshot of the window"
# Right of the form (columns 80 to 99) and below it (rows 25 to 29): the
# pixels of xterm's own white background, if any cell there kept it.
white=$(python3 - "$tmp/large.xwd" $((2 + 80 * cell_w)) $((2 + 25 * cell_h)) \
  $((2 + 100 * cell_w)) $((2 + 30 * cell_h)) <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
head = struct.unpack(">25I", data[:100])
header_size, width, height = head[0], head[4], head[5]
byte_order, bits, line = head[7], head[11], head[12]
ncolors = head[19]
pixels = data[header_size + 12 * ncolors:]
right, below, end_x, end_y = (int(a) for a in sys.argv[2:6])
order = "<I" if byte_order == 0 else ">I"
count = 0
# The window's outer pixel line is its border, not a cell.
for y in range(3, min(end_y, height)):
    for x in range(3, min(end_x, width)):
        if x < right and y < below:
            continue
        if bits == 32:
            value = struct.unpack_from(order, pixels, y * line + 4 * x)[0] & 0xFFFFFF
            count += value == 0xFFFFFF
print(count)
PY
)
[[ $white == 0 ]] || fail "cells beyond the form left unpainted: $white white pixels"
xdotool windowsize --usehints "$window" 80 25
wait_for "Welcome to"
xdotool key Return
wait_gone "Welcome to"
xdotool key alt+f
wait_for "│ Exit"
xdotool key x
expect_exit_0 "after the resize"

echo "xterm: ok"
