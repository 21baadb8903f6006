#!/usr/bin/env bash
# Patches of a translation: two 64 MiB files that differ by scattered edits
# and a 1 MiB block moved elsewhere (IPS, which cannot reach it, on the
# edits alone). Times `tavro patch` to BPS and to IPS
# and `tavro apply` of each, and compares the BPS patch's size with
# `xdelta3 -e -9 -S none` on the same pair, in the same run (medians of 5).
# Fails when BPS takes more than 2 s or its patch is more than 1.2 times
# xdelta3's, IPS runs below 200 MB/s, or apply below 500 MB/s.
#
# Usage: bench/patch.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro). Needs python3 and xdelta3
# (apt-get install xdelta3).
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
for tool in python3 xdelta3; do
  command -v $tool >/dev/null || { echo "$tool is needed (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d "$folder/tavro-patch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import os, random
random.seed(27)
size = 64 << 20
original = bytearray(os.urandom(size))
modified = bytearray(original)
# The translation: 20,000 strings of 4 to 40 new bytes, scattered through
# IPS's reach (the first 16 MiB), each ended by a zero. IPS cannot reach the
# moved block, so it is timed on the edits alone.
for _ in range(20000):
    at = random.randrange(0, (16 << 20) - 64)
    n = random.randint(4, 40)
    modified[at:at + n] = os.urandom(n - 1) + b"\0"
open("edited.bin", "wb").write(modified)
# For BPS the script also moved: 1 MiB from 8 MiB to free space at 48 MiB, its old place
# filled with the game's padding.
block = bytes(original[8 << 20:9 << 20])
modified[48 << 20:49 << 20] = block
modified[8 << 20:9 << 20] = b"\xff" * (1 << 20)
open("original.bin", "wb").write(original)
open("modified.bin", "wb").write(modified)
PY

# Median of five runs' wall time of a command, in seconds.
median() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

mb=$((64 * 1048576))
bps=$(median "$tavro" patch original.bin modified.bin out.bps)
ips=$(median "$tavro" patch original.bin edited.bin out.ips)
xd=$(median xdelta3 -e -9 -S none -f -s original.bin modified.bin out.xd3)
apply_bps=$(median "$tavro" apply -o applied.bin out.bps original.bin)
cmp -s applied.bin modified.bin || { echo "BPS applied does not give the modified file" >&2; exit 1; }
apply_ips=$(median "$tavro" apply -o applied.bin out.ips original.bin)
cmp -s applied.bin edited.bin || { echo "IPS applied does not give the modified file" >&2; exit 1; }

bps_size=$(stat -c %s out.bps)
ips_size=$(stat -c %s out.ips)
xd_size=$(stat -c %s out.xd3)
rate() { echo "scale=0; $mb / $1 / 1000000" | bc; }
printf '%-28s %8s s  %10s bytes\n' "tavro patch (BPS)" "$bps" "$bps_size"
printf '%-28s %8s s  %10s bytes\n' "xdelta3 -e -9 -S none" "$xd" "$xd_size"
printf '%-28s %8s s  %10s bytes  %s MB/s\n' "tavro patch (IPS)" "$ips" "$ips_size" "$(rate "$ips")"
printf '%-28s %8s s  %s MB/s\n' "tavro apply (BPS)" "$apply_bps" "$(rate "$apply_bps")"
printf '%-28s %8s s  %s MB/s\n' "tavro apply (IPS)" "$apply_ips" "$(rate "$apply_ips")"
ratio=$(echo "scale=3; $bps_size / $xd_size" | bc)
echo "BPS patch / xdelta3 patch: $ratio"

failed=0
check() { if (($(echo "$1" | bc))); then :; else echo "FAILED: $2" >&2; failed=1; fi; }
check "$bps <= 2" "BPS took ${bps} s (goal 2 s)"
check "$ratio <= 1.2" "BPS patch ${ratio} times xdelta3's (goal 1.2)"
check "$(rate "$ips") >= 200" "IPS at $(rate "$ips") MB/s (goal 200)"
check "$(rate "$apply_bps") >= 500" "BPS apply at $(rate "$apply_bps") MB/s (goal 500)"
check "$(rate "$apply_ips") >= 500" "IPS apply at $(rate "$apply_ips") MB/s (goal 500)"
exit $failed
