#!/usr/bin/env bash
# Times `tavro dump` and `tavro insert` on a 64 MiB file (SIZE_MIB for
# another size) through a table of three-byte keys, with `cp` of the same
# file in the same run for scale, and prints each one's rate in MB/s (10^6
# bytes a second of the file) as the median of several runs, and the peak
# memory (resident) of each. Insert is timed three ways: the script
# unchanged, with every tenth string edited, and with --encode-all. The goal
# is 300 MB/s or more for each, and a peak of at most 64 MiB plus the
# script's own size.
#
# Usage: bench/script.sh [folder] [runs]
#   folder  where the files go (default /tmp); they are removed at the end
#   runs    runs of each command (default 5)
# TAVRO names the program (default build/tavro).
set -euo pipefail

folder=${1:-/tmp}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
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
open("game.bin", "wb").write(out[:size - 1] + b"\0")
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

rate() {
  awk -v label="$1" -v s="$2" -v size="$size" -v runs="$runs" 'BEGIN {
    printf "%-8s %8.3f s   %8.1f MB/s   (median of %d runs)\n", label, s, size / s / 1e6, runs }'
}

# The same script with every tenth string's text turned round: edits of the
# same length, in characters the table has.
edit() {
  python3 - <<'PY'
lines = open("game.txt", encoding="utf-8").read().split("\n")
strings = 0
for k, line in enumerate(lines):
    if line.startswith("@@ 0x"):
        strings += 1
    elif line.startswith("> ") and strings % 10 == 0:
        lines[k] = "> " + line[2:][::-1]
open("edited.txt", "w", encoding="utf-8").write("\n".join(lines))
PY
}

dump=() insert=() edited=() encoded=() copy=()
dump_peak=0 insert_peak=0 edited_peak=0 encoded_peak=0
peak_of() { echo $(( $(cat peak) > $1 ? $(cat peak) : $1 )); }
for ((k = 0; k < runs; ++k)); do
  dump+=("$(seconds "$tavro" dump -t cjk.tbl -o game.txt game.bin)")
  dump_peak=$(peak_of "$dump_peak")
  ((k > 0)) || edit
  cp game.bin before.bin
  insert+=("$(seconds "$tavro" insert -q -t cjk.tbl game.txt game.bin)")
  insert_peak=$(peak_of "$insert_peak")
  cmp -s game.bin before.bin || { echo "the unchanged script changed the file" >&2; exit 1; }
  cp before.bin work.bin
  edited+=("$(seconds "$tavro" insert -q -t cjk.tbl edited.txt work.bin)")
  edited_peak=$(peak_of "$edited_peak")
  cmp -s work.bin before.bin && { echo "the edits changed nothing" >&2; exit 1; }
  cp before.bin work.bin
  encoded+=("$(seconds "$tavro" insert -q --encode-all -t cjk.tbl game.txt work.bin)")
  encoded_peak=$(peak_of "$encoded_peak")
  copy+=("$(seconds cp game.bin copy.bin)")
done
echo "script: $(stat -c %s game.txt) bytes, $(grep -c '^@@ 0x' game.txt) strings"
rate dump "$(printf '%s\n' "${dump[@]}" | median)"
rate insert "$(printf '%s\n' "${insert[@]}" | median)"
rate "edited" "$(printf '%s\n' "${edited[@]}" | median)"
rate "all" "$(printf '%s\n' "${encoded[@]}" | median)"
rate cp "$(printf '%s\n' "${copy[@]}" | median)"
script_mib=$(( $(stat -c %s game.txt) >> 20 ))
echo "peak memory: dump $((dump_peak >> 10)) MiB, insert $((insert_peak >> 10)) MiB," \
  "10% edited $((edited_peak >> 10)) MiB, --encode-all $((encoded_peak >> 10)) MiB" \
  "(the script is $script_mib MiB; the bound is $((64 + script_mib)) MiB)"
