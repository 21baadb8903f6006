#!/usr/bin/env bash
# Times `tavro FILE` on a large file in tmux: how long until the window shows
# (it should not wait for the copy) and until the file's first page shows.
#
# Usage: bench/startup_copy.sh [TAVRO] [MiB] [runs]
#   TAVRO  the program (default build/tavro); MiB the file's size (default
#   1024), made on /dev/shm; runs (default 3).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=$(realpath "${1:-$root/build/tavro}")
size=$((${2:-1024} << 20))
runs=${3:-3}
source "$root/tests/e2e/lib.sh"
dir=$(mktemp -d /dev/shm/tavro-bench.XXXXXX)
trap 'rm -rf "$dir"; e2e_cleanup' EXIT
yes 'A line of the big file for the start-up copy.' | head -c "$size" >"$dir/big.bin"

for ((run = 1; run <= runs; run++)); do
  rm -f "$dir/Temp.dat"
  start=$(date +%s.%N)
  e2e_start "$dir" "$tavro" big.bin
  until e2e_screen | grep -qF "Tavro 2"; do sleep 0.01; done
  window=$(date +%s.%N)
  until e2e_screen | grep -qF "A line of the bi"; do sleep 0.01; done
  page=$(date +%s.%N)
  awk -v s="$start" -v w="$window" -v p="$page" -v mib=$((size >> 20)) \
    'BEGIN { printf "%d MiB: window after %.2f s, first page after %.2f s\n", mib, w - s, p - s }'
  e2e_keys M-f x # one program per folder: this one ends before the next starts
  e2e_wait_exit 5 >/dev/null
done
