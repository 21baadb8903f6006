#!/usr/bin/env bash
# Times Open's copy against `cp` on a 1 GiB file of random bytes and on a
# sparse 8 GiB file, several runs each, and prints the ratio of the medians
# (the goal is 1.1 or below).
#
# Usage: bench/copy.sh [folder] [runs]
#   folder  where the big files go (default /tmp); they are removed at the end
#   runs    runs of each copy (default 5)
# TAVRO_BENCH names the tavro_bench binary (default build/tavro_bench).
set -euo pipefail

folder=${1:-/tmp}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${TAVRO_BENCH:-$root/build/tavro_bench}
[[ -x $bench ]] || { echo "no tavro_bench at $bench (set TAVRO_BENCH)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed to read the results" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making the files in $work (a $(df -T "$folder" | awk 'NR == 2 { print $2 }') file system)"
dd if=/dev/urandom of="$work/dense.bin" bs=1M count=1024 status=none
truncate -s 8G "$work/sparse.bin"
# A little data at each end, so the copy has some to find among the holes.
printf 'start' | dd of="$work/sparse.bin" conv=notrunc status=none
printf 'end' | dd of="$work/sparse.bin" bs=1 seek=$((8 * 1024 * 1024 * 1024 - 3)) conv=notrunc \
  status=none
sync

results=$work/results.json
TAVRO_BENCH_COPY_DIR=$work "$bench" --benchmark_filter='^BM_(CopyIntoWorkingCopy|Cp)/' \
  --benchmark_min_time=0 --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
  --benchmark_out="$results" --benchmark_out_format=json >/dev/null

median() {
  jq -r --arg name "$1" \
    '.benchmarks[] | select(.run_name == $name and .aggregate_name == "median") | .real_time' \
    "$results"
}

for sparse in 0 1; do
  ours=$(median "BM_CopyIntoWorkingCopy/sparse:$sparse/real_time")
  cp=$(median "BM_Cp/sparse:$sparse/real_time")
  label=$([[ $sparse == 1 ]] && echo "sparse 8 GiB" || echo "1 GiB")
  awk -v label="$label" -v ours="$ours" -v cp="$cp" -v runs="$runs" 'BEGIN {
    printf "%-13s ours %9.2f ms   cp %9.2f ms   ratio %.3f   (median of %d runs)\n",
           label, ours, cp, ours / cp, runs }'
done
