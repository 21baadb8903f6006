#!/usr/bin/env bash
# Memory and time of making and applying a BPS patch, against xdelta3 on
# the same pair, at two sizes; and the size of BPS patches of repeating
# patterns. The pairs are a translation's: scattered edits and a block
# moved (as bench/patch.sh makes them), and two unrelated files. Apply is
# timed to a new name (the result removed before each run) and over the
# result the run before left there, each against xdelta3 -d the same way,
# the four in turns. Peak resident memory is GNU time's %M; each figure is
# the median of three runs, seven for apply. Each ratio is printed beside
# its goal, and the script fails when one is missed: patch memory at most
# twice xdelta3 -e's, its time at most 2 s per 64 MiB, its patch no larger
# than xdelta3's; apply within 64 MiB and no slower than xdelta3 -d (with
# 20 ms of slack for a shared machine); the pattern patches within 1.2
# times 2,291 bytes and 100 bytes.
#
# Usage: bench/patch_memory.sh [folder] [sizes in MiB...]
#   folder  where the files go (default /tmp); they are removed at the end
#   sizes   default 64 512
# TAVRO names the program (default build/tavro). Needs python3, bc, GNU time
# (/usr/bin/time) and xdelta3 (apt-get install xdelta3 time).
set -euo pipefail

folder=${1:-/tmp}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(64 512)
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
for tool in python3 xdelta3 /usr/bin/time; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d "$folder/tavro-patch-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# One run: "seconds kilobytes".
timed() {
  /usr/bin/time -o .time -f '%e %M' "$@" >/dev/null 2>.err || {
    cat .err >&2
    echo "failed: $*" >&2
    exit 1
  }
  cat .time
}

# The median of runs given one a line: "seconds kilobytes".
median() {
  local runs n t m
  runs=$(cat)
  n=$(echo "$runs" | wc -l)
  t=$(echo "$runs" | cut -d' ' -f1 | sort -n | sed -n "$(((n + 1) / 2))p")
  m=$(echo "$runs" | cut -d' ' -f2 | sort -n | sed -n "$(((n + 1) / 2))p")
  echo "$t $m"
}

# Median of three runs.
measure() {
  for _ in 1 2 3; do timed "$@"; done | median
}

# Apply, ours and xdelta3's, to a new name (the result removed first,
# outside the time) and over the result the run before left, the four in
# turns, seven times, so that the machine's drift falls on each alike:
# "seconds kilobytes" of each, in that order, a line each.
apply_in_turns() {
  local ours=(apply -o applied.bin out.bps original.bin)
  local theirs=(-d -f -s original.bin out.xd3 applied.xd)
  local new_ours="" new_theirs="" over_ours="" over_theirs=""
  for _ in 1 2 3 4 5 6 7; do
    rm -f applied.bin applied.xd
    new_ours+="$(timed "$tavro" "${ours[@]}")"$'\n'
    new_theirs+="$(timed xdelta3 "${theirs[@]}")"$'\n'
    over_ours+="$(timed "$tavro" "${ours[@]}")"$'\n'
    over_theirs+="$(timed xdelta3 "${theirs[@]}")"$'\n'
  done
  for runs in "$new_ours" "$new_theirs" "$over_ours" "$over_theirs"; do
    printf '%s' "$runs" | median
  done
}

failed=0
check() { if (($(echo "$1" | bc))); then :; else echo "FAILED: $2" >&2; failed=1; fi; }
row() { printf '%-34s %7s s %8s MiB %14s\n' "$1" "$2" "$(($3 / 1024))" "${4:-}"; }
# A figure, the ratio or amount it makes, and its goal.
goal() { printf '  %-44s %8s   (goal %s)\n' "$1" "$2" "$3"; }
ratio() { echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'; }

for mib in "${sizes[@]}"; do
  python3 - "$mib" <<'PY'
import os, random, sys
random.seed(27)
size = int(sys.argv[1]) << 20
original = bytearray(os.urandom(size))
modified = bytearray(original)
for _ in range(20000 * size // (64 << 20)):
    at = random.randrange(0, size - 64)
    n = random.randint(4, 40)
    modified[at:at + n] = os.urandom(n - 1) + b"\0"
block = bytes(original[size // 8:size // 8 + (1 << 20)])
modified[size * 3 // 4:size * 3 // 4 + (1 << 20)] = block
modified[size // 8:size // 8 + (1 << 20)] = b"\xff" * (1 << 20)
open("original.bin", "wb").write(original)
open("modified.bin", "wb").write(modified)
open("unrelated.bin", "wb").write(os.urandom(size))
PY
  for pair in modified unrelated; do
    echo "== $mib MiB, $pair"
    read -r tp mp < <(measure "$tavro" patch original.bin $pair.bin out.bps)
    read -r tx mx < <(measure xdelta3 -e -9 -S none -f -s original.bin $pair.bin out.xd3)
    apply_in_turns >.apply
    { read -r ta ma; read -r td md; read -r to mo; read -r tdo mdo; } <.apply
    cmp -s applied.bin $pair.bin || { echo "apply does not give $pair.bin" >&2; exit 1; }
    sp=$(stat -c %s out.bps)
    sx=$(stat -c %s out.xd3)
    row "tavro patch (BPS)" "$tp" "$mp" "$sp bytes"
    row "xdelta3 -e -9 -S none" "$tx" "$mx" "$sx bytes"
    row "tavro apply, to a new name" "$ta" "$ma"
    row "xdelta3 -d, to a new name" "$td" "$md"
    row "tavro apply, over a result" "$to" "$mo"
    row "xdelta3 -d, over a result" "$tdo" "$mdo"
    goal "patch memory / xdelta3's" "$(ratio "$mp" "$mx")" "<= 2"
    goal "patch seconds per 64 MiB" "$(echo "scale=2; $tp * 64 / $mib" | bc | sed 's/^\./0./')" "<= 2"
    goal "patch size / xdelta3's" "$(echo "scale=4; $sp / $sx" | bc | sed 's/^\./0./')" "<= 1"
    goal "apply memory, MiB" "$((ma > mo ? ma / 1024 : mo / 1024))" "<= 64"
    goal "apply time / xdelta3 -d's, to a new name" "$(ratio "$ta" "$td")" "<= 1"
    goal "apply time / xdelta3 -d's, over a result" "$(ratio "$to" "$tdo")" "<= 1"
    check "$mp <= 2 * $mx" "patch memory $((mp / 1024)) MiB, more than twice xdelta3's"
    check "$tp * 64 <= 2 * $mib" "patch took $tp s for $mib MiB"
    check "$sp <= $sx" "patch larger than xdelta3's"
    check "$ma <= 65536 && $mo <= 65536" "apply memory more than 64 MiB"
    check "$ta <= $td + 0.02" "apply to a new name took $ta s, xdelta3 -d $td s"
    check "$to <= $tdo + 0.02" "apply over a result took $to s, xdelta3 -d $tdo s"
  done
  rm -f ./*.bin out.* applied.*
done

# Repeating patterns: the Shift-JIS blank 81 40 written over 300 strings of
# a 3 MiB file, and 4,000 bytes of a repeated word appended.
python3 - <<'PY'
import random
random.seed(5)
source = bytearray(random.randbytes(3 << 20))
blanks = bytearray(source)
for _ in range(300):
    at = random.randrange(0, len(blanks) - 100)
    blanks[at:at + 100] = b"\x81\x40" * 50
open("source.bin", "wb").write(source)
open("blanks.bin", "wb").write(blanks)
open("word.bin", "wb").write(source + (b"Translation " * 400)[:4000])
PY
"$tavro" patch source.bin blanks.bin blanks.bps
"$tavro" patch source.bin word.bin word.bps
blanks=$(stat -c %s blanks.bps)
word=$(stat -c %s word.bps)
printf '%-34s %8s bytes (goal 2,749)\n' "BPS of 300 runs of 81 40" "$blanks"
printf '%-34s %8s bytes (goal 100)\n' "BPS of a word repeated" "$word"
check "$blanks <= 2749" "the blanks' patch is $blanks bytes"
check "$word <= 100" "the word's patch is $word bytes"
exit $failed
