#!/usr/bin/env bash
# Times Find's scan against `grep -c -F -a` on a warm 1 GiB file of random
# bytes whose only match is its last bytes, several runs each, and prints the
# ratio of the medians (ours / grep; 1.0 or below is the goal).
#
# Usage: bench/find_vs_grep.sh [folder for the test file, default /tmp]
# Environment: TAVRO_BENCH  the tavro_bench executable (default: found next
#                           to this script in build/, or on PATH)
#              RUNS         runs of each (default 7)
set -euo pipefail

folder=${1:-/tmp}
runs=${RUNS:-7}
here=$(cd "$(dirname "$0")" && pwd)
bench=${TAVRO_BENCH:-}
if [[ -z $bench ]]; then
  if [[ -x $here/../build/tavro_bench ]]; then
    bench=$here/../build/tavro_bench
  else
    bench=$(command -v tavro_bench || true)
  fi
fi
if [[ -z $bench || ! -x $bench ]]; then
  echo "tavro_bench not found; set TAVRO_BENCH" >&2
  exit 1
fi

size=$((1 << 30))
needle="TAVRO-NEEDLE-8D2F"
file=$(mktemp "$folder/tavro-find-XXXXXX.bin")
trap 'rm -f "$file"' EXIT

echo "Writing $size bytes to $file ..."
head -c $((size - ${#needle})) /dev/urandom >"$file"
printf '%s' "$needle" >>"$file"
cat "$file" >/dev/null  # warm the page cache

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours=()
theirs=()
expected=$((size - ${#needle}))
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  out=$(TAVRO_FIND_FILE=$file TAVRO_FIND_TEXT=$needle "$bench" \
    --benchmark_filter='^FindInFile' --benchmark_format=csv 2>/dev/null)
  t1=$(now)
  if ! grep -q "found at $expected\"" <<<"$out"; then
    echo "Find did not report the match at offset $expected:" >&2
    echo "$out" >&2
    exit 1
  fi
  count=$(grep -c -F -a "$needle" "$file")
  t2=$(now)
  if [[ $count != 1 ]]; then
    echo "grep counted $count matching lines, expected 1" >&2
    exit 1
  fi
  ours+=($(((t1 - t0) / 1000000)))
  theirs+=($(((t2 - t1) / 1000000)))
done

ours_median=$(printf '%s\n' "${ours[@]}" | median)
theirs_median=$(printf '%s\n' "${theirs[@]}" | median)
echo "Find (ms):      ${ours[*]}   median $ours_median"
echo "grep -F (ms):   ${theirs[*]}   median $theirs_median"
awk -v a="$ours_median" -v b="$theirs_median" -v s="$size" 'BEGIN {
  printf "Find %.2f GB/s, grep %.2f GB/s, ratio Find/grep %.2f (goal 1.0 or below)\n",
         s / a / 1e6, s / b / 1e6, a / b
}'
