#!/usr/bin/env bash
# `tavro find` through tables as translation projects write them, against
# `LC_ALL=C grep -c -F -a` for the bytes the text encodes to, on all cores and
# pinned to one (taskset -c 0, a user's machine may have two), medians of
# five in the same run. The tables:
#   english  an English DTE table: printable ASCII with gaps, 96 two-letter
#            DTE codes, [WAIT] [NAME] [COLOR] control codes, a linked entry
#            $F0=[COLOR],1, a line break *FE=[LINE] and an end /FF=[END]
#   kana     a Japanese kana table with gaps: hiragana and katakana at
#            10-A0, a few DTE rows, controls, most other bytes unmapped
#   ascii    an identity table of 20-7E only, every other byte unmapped
# The data, for each table: 512 MiB of game text made through it (words,
# newlines, control codes, strings ended by the end code, varied tokens),
# and 512 MiB of random bytes; the match is the file's last bytes: a word
# the text lacks, and on the text also one whose beginning is everywhere in
# it ("the dragonfly", ドラゴンです). Prints
# each time, the ratio to grep's and the goal beside it.
#
# Usage: bench/find_real_tables.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro); SIZE_MIB the data's size;
# TAVRO_BEFORE an older build, timed in the same run, its ratio beside.
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the files" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-real-tables-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
size=$((${SIZE_MIB:-512} << 20))

python3 "$root/bench/real_tables.py" "$size"
head -c "$size" /dev/urandom >random.base
for name in english kana ascii; do
  cp random.base "$name.random.bin"
  cat "$name.bytes" >>"$name.random.bin"
done
rm random.base
cat ./*.bin >/dev/null

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
# grep reads to the end only when its output goes somewhere: to /dev/null,
# as median sends it, it stops at the first match, which random data may
# hold early.
# shellcheck disable=SC2016
grep_all='LC_ALL=C grep -c -F -a -f "$1" "$2" | cat'
row() {  # name, goal, data, needle, the pinning command words (may be none), table
  local name=$1 goal=$2 data=$3 needle=$4 pin=$5 table=${6:-$4}
  local ours theirs before=""
  # shellcheck disable=SC2086
  theirs=$(median $pin sh -c "$grep_all" grep "$needle.bytes" "$data")
  # shellcheck disable=SC2086
  ours=$(median $pin "$tavro" find -c -t "$table.tbl" "$(cat "$needle.needle")" "$data")
  if [[ -n ${TAVRO_BEFORE:-} ]]; then
    local old
    # shellcheck disable=SC2086
    old=$(median $pin "$TAVRO_BEFORE" find -c -t "$table.tbl" "$(cat "$needle.needle")" "$data")
    before=$(printf '  before %.2f' "$(echo "$old / $theirs" | bc -l)")
  fi
  printf '%-30s tavro %6.3f s  grep %6.3f s  ratio %.2f  (goal %s)%s\n' "$name" "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)" "$goal" "$before"
}
echo "tavro find through tables as projects write them, $((size >> 20)) MiB, $(nproc) cores"
for table in english kana ascii; do
  # One core: a DTE table's text has many spellings (goal 3x), one-character
  # tables 1.5x.
  one=1.5
  [[ $table == ascii ]] || one=3
  for data in text random; do
    row "$table, $data, all cores" 1.0 "$table.$data.bin" "$table" ""
    row "$table, $data, one core" "$one" "$table.$data.bin" "$table" "taskset -c 0"
  done
  row "$table, text, common start, all" 1.0 "$table.text.bin" "$table.common" "" "$table"
  row "$table, text, common start, one" "$one" "$table.text.bin" "$table.common" "taskset -c 0" "$table"
done
