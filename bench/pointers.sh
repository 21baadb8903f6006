#!/usr/bin/env bash
# The pointer finder on a 64 MiB file: random bytes with a LoROM header and
# 2 MiB of strings and, among them, a LoROM table of 2-byte pointers to 400
# of them, a split one (the low bytes, then the high ones) to 200 more and
# a split one to 300 more in no order.
# Times `tavro pointers` trying every size, order, map and stride
# (goal 2 s), and with one size, order and map (goal 200 MB/s), checks that
# the real table is listed first and both split ones listed, and fails
# otherwise.
#
# Usage: bench/pointers.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro).
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the file" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-pointers-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import os, random
random.seed(26)
size = 64 << 20
rom = bytearray(os.urandom(size))
words = [b"the", b"king", b"castle", b"north", b"sword", b"of", b"dragons", b"beware", b"gold"]
# Strings from 1 MiB to 3 MiB (where LoROM reaches), each ended by 00.
at, starts = 1 << 20, []
while at < 3 << 20:
    s = b" ".join(random.choice(words) for _ in range(random.randint(2, 8))) + b"\0"
    starts.append(at)
    rom[at:at + len(s)] = s
    at += len(s)
# A table at the start of a bank, over the strings of that bank after it.
bank = (2 << 20) // 0x8000
table = bank * 0x8000
inside = [p for p in starts if p // 0x8000 == bank and p >= table + 0x400][:400]
for k, p in enumerate(inside):
    rom[table + 2 * k:table + 2 * k + 2] = (0x8000 + p % 0x8000).to_bytes(2, "little")
# A split table four banks on: 200 low bytes, then their high bytes.
split_bank = bank + 4
split = split_bank * 0x8000
named = [p for p in starts if p // 0x8000 == split_bank and p >= split + 0x200][:200]
for k, p in enumerate(named):
    address = 0x8000 + p % 0x8000
    rom[split + k] = address & 0xFF
    rom[split + len(named) + k] = address >> 8
# A split table of 300 more eight banks on, naming its strings in no order.
mixed_bank = bank + 8
mixed = mixed_bank * 0x8000
shuffled = [p for p in starts if p // 0x8000 == mixed_bank and p >= mixed + 0x400][:300]
random.shuffle(shuffled)
for k, p in enumerate(shuffled):
    address = 0x8000 + p % 0x8000
    rom[mixed + k] = address & 0xFF
    rom[mixed + len(shuffled) + k] = address >> 8
# A LoROM header: its checksum's complement, then the checksum.
rom[0x7FDC:0x7FE0] = bytes([0x34, 0x12, 0xCB, 0xED])
open("game.sfc", "wb").write(rom)
open("answer", "w").write("0x%X,%d,2,le,lorom" % (table, len(inside)))
open("split", "w").write("0x%X,%d,2,le,lorom,split" % (split, len(named)))
open("mixed", "w").write("0x%X,%d,2,le,lorom,split" % (mixed, len(shuffled)))
with open("en.tbl", "w") as t:
    for b in range(0x20, 0x7F):
        t.write("%02X=%s\n" % (b, chr(b)))
    t.write("/00\n")
PY

# Median of five runs' wall time, in seconds; the output of the last.
median() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" >out.txt || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

answer=$(cat answer)
split=$(cat split)
mixed=$(cat mixed)
every=$(median "$tavro" pointers -t en.tbl game.sfc)
first_every=$(head -1 out.txt)
grep -q "^$split " out.txt && split_listed=yes || split_listed=no
grep -q "^$mixed " out.txt && mixed_listed=yes || mixed_listed=no
one=$(median "$tavro" pointers -t en.tbl --size 2 --endian le --map lorom game.sfc)
first_one=$(head -1 out.txt)
rate=$(echo "scale=0; 64 * 1048576 / $one / 1000000" | bc)
echo "every size, order and map: $every s; first: $first_every"
echo "one size, order and map:   $one s ($rate MB/s); first: $first_one"
echo "the table: $answer; the split table $split listed: $split_listed;" \
  "the one in no order $mixed: $mixed_listed"
failed=0
(($(echo "$every <= 2" | bc))) || { echo "FAILED: $every s (goal 2 s)" >&2; failed=1; }
((rate >= 200)) || { echo "FAILED: $rate MB/s (goal 200)" >&2; failed=1; }
[[ $split_listed == yes ]] || { echo "FAILED: the split table is not listed" >&2; failed=1; }
[[ $mixed_listed == yes ]] || { echo "FAILED: the split table in no order is not listed" >&2; failed=1; }
for first in "$first_every" "$first_one"; do
  [[ $first == "$answer "* ]] || { echo "FAILED: the table is not listed first" >&2; failed=1; }
done
exit $failed
