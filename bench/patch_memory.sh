#!/usr/bin/env bash
# Memory and time of making and applying a BPS patch, against xdelta3 on
# the same pair, at two sizes; and the size of BPS patches of repeating
# patterns. The pairs are a translation's: scattered edits and a block
# moved (as bench/patch.sh makes them), and two unrelated files. Peak
# resident memory is GNU time's %M; each figure is the median of three runs.
# Fails when a goal is missed: patch memory at most twice xdelta3 -e's,
# its patch no larger than xdelta3's, apply within 64 MiB and no slower
# than xdelta3 -d (with 20 ms of slack for a shared machine), and the
# pattern patches within 1.2 times 2,291 bytes and 100 bytes.
#
# Usage: bench/patch_memory.sh [folder] [sizes in MiB...]
#   folder  where the files go (default /tmp); they are removed at the end
#   sizes   default 64 512
# TAVRO names the program (default build/tavro). Needs python3, GNU time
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

# Median of three runs: "seconds kilobytes".
measure() {
  local runs=()
  for _ in 1 2 3; do
    /usr/bin/time -o .time -f '%e %M' "$@" >/dev/null 2>.err || {
      cat .err >&2
      echo "failed: $*" >&2
      exit 1
    }
    runs+=("$(cat .time)")
  done
  local t m
  t=$(printf '%s\n' "${runs[@]}" | cut -d' ' -f1 | sort -n | sed -n 2p)
  m=$(printf '%s\n' "${runs[@]}" | cut -d' ' -f2 | sort -n | sed -n 2p)
  echo "$t $m"
}

failed=0
check() { if (($(echo "$1" | bc))); then :; else echo "FAILED: $2" >&2; failed=1; fi; }
row() { printf '%-34s %7s s %8s MiB %12s\n' "$1" "$2" "$(($3 / 1024))" "${4:-}"; }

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
    read -r ta ma < <(measure "$tavro" apply -o applied.bin out.bps original.bin)
    cmp -s applied.bin $pair.bin || { echo "apply does not give $pair.bin" >&2; exit 1; }
    read -r td md < <(measure xdelta3 -d -f -s original.bin out.xd3 applied.xd)
    row "tavro patch (BPS)" "$tp" "$mp" "$(stat -c %s out.bps) bytes"
    row "xdelta3 -e -9 -S none" "$tx" "$mx" "$(stat -c %s out.xd3) bytes"
    row "tavro apply" "$ta" "$ma"
    row "xdelta3 -d" "$td" "$md"
    check "$mp <= 2 * $mx" "patch memory $((mp / 1024)) MiB, more than twice xdelta3's"
    check "$(stat -c %s out.bps) <= $(stat -c %s out.xd3)" "patch larger than xdelta3's"
    check "$ma <= 65536" "apply memory $((ma / 1024)) MiB, more than 64"
    check "$ta <= $td + 0.02" "apply took $ta s, xdelta3 -d $td s"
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
