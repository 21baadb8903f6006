#!/usr/bin/env bash
# Times `tavro dump` and `tavro insert` on a 64 MiB file (SIZE_MIB for
# another size) through a table of three-byte keys, with `cp` of the same
# file in the same run for scale, and prints each one's rate in MB/s (10^6
# bytes a second of the file) as the median of several runs, and the peak
# memory (resident) of each. Insert is timed three ways: the script
# unchanged, with every tenth string edited, and with --encode-all. The goal
# is 300 MB/s or more for each, and a peak of at most 64 MiB plus the
# script's own size: each figure is printed beside its goal, and the script
# exits 1 when one is missed. A fourth insert, for scale and without a goal,
# is of the same strings with a table of pointers to them, every tenth
# edited and every twentieth moved into free space (its rate is of the
# pointed file's size).
#
# Usage: bench/script.sh [folder] [runs]
#   folder  where the files go (default /tmp); they are removed at the end
#   runs    runs of each command (default 5)
# TAVRO names the program (default build/tavro). BEFORE names another build
# (an earlier commit's), timed in turns with it on the same files, its
# figures printed beside and the ratio of the times; the goals are checked
# for TAVRO alone.
set -euo pipefail

folder=${1:-/tmp}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
before=${BEFORE:-}
[[ -z $before || -x $before ]] || { echo "no program at $before (BEFORE)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the files" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed for the peak memory" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-script-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

size_mib=${SIZE_MIB:-64}
echo "making the table and a $size_mib MiB file in $work ($(df -T "$folder" | awk 'NR == 2 { print $2 }') file system)"
SIZE_MIB=$size_mib python3 - <<'PY'
import os, random
random.seed(64)
# 4096 three-byte keys 80 xx yy for CJK characters, a blank, a line break and
# an end token.
lines = ["20= ", "*0A", "/00"]
keys = []
for i in range(64):
    for j in range(64):
        key = bytes([0x80, 0x80 + i, 0x80 + j])
        lines.append("%s=%s" % (key.hex().upper(), chr(0x4E00 + 64 * i + j)))
        keys.append(key)
open("cjk.tbl", "w", encoding="utf-8").write("\n".join(lines) + "\n")
size = int(os.environ["SIZE_MIB"]) << 20
out = bytearray()
while len(out) < size:
    # A string: a dozen to forty characters, now and then a blank or a line
    # break, then the end token.
    for _ in range(random.randint(12, 40)):
        r = random.random()
        out += b" " if r < 0.08 else b"\n" if r < 0.1 else random.choice(keys)
    out += b"\0"
game = bytes(out[:size - 1] + b"\0")
open("game.bin", "wb").write(game)
# The same strings as a game that points at each: a table of 4-byte
# pointers before them, and free space after them, a sixteenth of the file.
import re, struct
starts = [0] + [m.end() for m in re.finditer(b"\0", game)][:-1]
table = struct.pack("<%dI" % len(starts), *[4 * len(starts) + s for s in starts])
open("pointed.bin", "wb").write(table + game + b"\xff" * (len(game) // 16))
open("pointed.info", "w").write("%d %d\n" % (len(starts), len(table) + len(game)))
PY
sync
size=$(stat -c %s game.bin)

# Seconds of one run of the command; its peak memory in KiB goes to the
# file `peak`.
seconds() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -o peak -f %M "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() {
  sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# The script IN with every tenth string's text turned round (edits of the
# same length, in characters the table has), written to OUT; with "grow",
# every twentieth one's is made two characters longer instead, which moves
# it into the free space.
edit() {  # in out [grow]
  python3 - "$@" <<'PY'
import sys
source, target, grow = sys.argv[1], sys.argv[2], len(sys.argv) > 3
lines = open(source, encoding="utf-8").read().split("\n")
strings = 0
for k, line in enumerate(lines):
    if line.startswith("@@ 0x"):
        strings += 1
    elif line.startswith("> ") and strings % 10 == 0:
        lines[k] = line + line[2:4] if grow and strings % 20 == 0 else "> " + line[2:][::-1]
open(target, "w", encoding="utf-8").write("\n".join(lines))
PY
}
read -r pointer_count free_from <pointed.info
free_to=$(stat -c %s pointed.bin)

# Each case's times (a line of them) and peak in KiB, by program: "new" is
# TAVRO, "old" BEFORE.
declare -A times peaks
note() {  # case program seconds
  times[$1.$2]+="$3 "
  local kib
  kib=$(cat peak)
  ((kib > ${peaks[$1.$2]:-0})) && peaks[$1.$2]=$kib
  return 0
}

# One run of each case by `program` (new or old) at `path`.
run_all() {
  local program=$1 path=$2
  note dump "$program" "$(seconds "$path" dump -t cjk.tbl -o game.txt game.bin)"
  [[ -f edited.txt ]] || edit game.txt edited.txt
  cp game.bin before.bin
  note insert "$program" "$(seconds "$path" insert -q -t cjk.tbl game.txt game.bin)"
  cmp -s game.bin before.bin || { echo "the unchanged script changed the file" >&2; exit 1; }
  cp before.bin work.bin
  note edited "$program" "$(seconds "$path" insert -q -t cjk.tbl edited.txt work.bin)"
  cmp -s work.bin before.bin && { echo "the edits changed nothing" >&2; exit 1; }
  if [[ $program == new ]]; then
    cp work.bin edited.bin
  else
    cmp -s work.bin edited.bin || { echo "the two programs' edits differ" >&2; exit 1; }
  fi
  cp before.bin work.bin
  note all "$program" "$(seconds "$path" insert -q --encode-all -t cjk.tbl game.txt work.bin)"
  cmp -s work.bin before.bin || { echo "--encode-all of the unchanged script changed the file" >&2; exit 1; }
  if [[ ! -f pointed-edited.txt ]]; then
    "$tavro" dump -t cjk.tbl --pointers "0,$pointer_count,4,le,0" -o pointed.txt pointed.bin
    edit pointed.txt pointed-edited.txt grow
  fi
  cp pointed.bin work.bin
  note pointed "$program" "$(seconds "$path" insert -q -t cjk.tbl --space "$free_from-$free_to" \
    pointed-edited.txt work.bin)"
  cmp -s work.bin pointed.bin && { echo "the edits with pointers changed nothing" >&2; exit 1; }
  if [[ $program == new ]]; then
    cp work.bin pointed-new.bin
  else
    cmp -s work.bin pointed-new.bin || { echo "the two programs' moves differ" >&2; exit 1; }
  fi
}

for ((k = 0; k < runs; ++k)); do
  run_all new "$tavro"
  [[ -z $before ]] || run_all old "$before"
  note cp new "$(seconds cp game.bin copy.bin)"
done

script_size=$(stat -c %s game.txt)
bound_kib=$(( (64 << 10) + (script_size >> 10) ))
echo "script: $script_size bytes, $(grep -c '^@@ 0x' game.txt) strings;" \
  "goals: 300 MB/s, peak at most $((bound_kib >> 10)) MiB (64 MiB and the script)"
missed=0
# label case [goal [bytes]]: the median time, rate (of `bytes`, by default
# the file's size) and peak, beside the goal.
report() {
  local label=$1 case=$2 goal=${3:-} bytes=${4:-$size}
  local s old="" line
  s=$(tr ' ' '\n' <<<"${times[$case.new]}" | grep . | median)
  line=$(awk -v l="$label" -v s="$s" -v size="$bytes" -v kib="${peaks[$case.new]}" 'BEGIN {
    printf "%-22s %7.3f s %7.1f MB/s %5d MiB", l, s, size / s / 1e6, kib / 1024 }')
  if [[ -n $goal ]]; then
    local met
    met=$(awk -v s="$s" -v size="$size" -v kib="${peaks[$case.new]}" -v bound="$bound_kib" 'BEGIN {
      rate = size / s / 1e6
      printf "%.2fx of 300 MB/s %s, %.2fx of the peak bound %s", rate / 300,
        (rate >= 300 ? "(met)" : "(MISSED)"), kib / bound, (kib <= bound ? "(met)" : "(MISSED)") }')
    [[ $met == *MISSED* ]] && missed=1
    line+="   $met"
  fi
  if [[ -n $before && -n ${times[$case.old]:-} ]]; then
    old=$(tr ' ' '\n' <<<"${times[$case.old]}" | grep . | median)
    line+=$(awk -v s="$s" -v o="$old" -v size="$bytes" -v kib="${peaks[$case.old]}" 'BEGIN {
      printf "   before: %7.1f MB/s %5d MiB, time %.3gx", size / o / 1e6, kib / 1024, s / o }')
  fi
  echo "$line"
}
echo "median of $runs runs each$([[ -z $before ]] || echo ", in turns with $before"):"
report dump dump goal
report "insert unchanged" insert goal
report "insert 10% edited" edited goal
report "insert --encode-all" all goal
report "insert with pointers" pointed "" "$free_to"
report cp cp
exit $missed
