#!/usr/bin/env bash
# Bytes the editor writes to the terminal for a page turn on the demo file,
# with the 256-field romanised table and, in the same run, with line-format
# tables: the same romanised texts as HEX=text lines (text of the same width,
# drawn through the line-format path) and hiragana.tbl (UTF-8 kana, two
# cells each). Measured on the pane output of tmux (80 x 25,
# TERM=xterm-256color), as bench/paging_bytes.sh does.
#
# Usage: bench/line_paging_bytes.sh [TAVRO] [SOURCE_DIR]
#   TAVRO defaults to build/tavro.
set -eu
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
tavro=$(realpath "${1:-$here/../build/tavro}")
source_dir=$(cd "${2:-$here/..}" && pwd)
source "$source_dir/tests/e2e/lib.sh"

# kana.tbl as lines: each non-empty entry of the 256 as HEX=text.
romaji_lines() {
  local b=0 line
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%$'\r'}
    line=${line#\"}
    line=${line%\"}
    [[ -n $line ]] && printf '%02X=%s\n' "$b" "$line"
    b=$((b + 1))
  done <"$source_dir/tables/kana.tbl"
}

# measure TABLE_FILE FIRST_TEXT: sets `result` to the bytes of a page turn
# with the scroll bar's arrow, the mean of two one after the other. (Not in a
# subshell: each start of the editor counts its tmux sessions.)
measure() {
  local table=$1 first=$2 dir out before after total=0
  dir=$(mktemp -d "$E2E_TMP/demo.XXXXXX")
  cp "$table" "$dir/ASCII.TBL"
  cp "$source_dir/tables/demo.dat" "$dir/Temp.dat"
  e2e_start "$dir" "$tavro"
  e2e_wait_for "$first"
  out="$dir/pane.out"
  : >"$out"
  e2e_tmux pipe-pane -t "$E2E_SESSION" -o "cat >> $(printf %q "$out")"
  sleep 0.3
  for offset in 00000C0 0000180; do
    before=$(stat -c %s "$out")
    e2e_click 79 18
    e2e_wait_for "$offset" 5
    sleep 0.3
    after=$(stat -c %s "$out")
    total=$((total + after - before))
  done
  e2e_keys M-f x
  e2e_wait_exit 10 >/dev/null
  result=$((total / 2))
}

romaji_lines >"$E2E_TMP/romaji.tbl"
measure "$source_dir/tables/kana.tbl" "mukashi mukashi"
fields=$result
measure "$E2E_TMP/romaji.tbl" "mukashi mukashi"
lines=$result
measure "$source_dir/tables/hiragana.tbl" "むかし むかし"
hiragana=$result
printf '%-58s %6s bytes\n' \
  "page turn, 256-field romanised table (kana.tbl)" "$fields" \
  "page turn, the same texts in the line format" "$lines" \
  "page turn, hiragana.tbl (UTF-8 kana)" "$hiragana"
