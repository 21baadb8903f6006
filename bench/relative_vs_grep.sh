#!/usr/bin/env bash
# Times the relative search, 8-bit and 16-bit, against `grep -c -F -a` on a
# warm 1 GiB file of random bytes whose only hits are a word near its end,
# in bytes and in big-endian 16-bit units, several runs each, and prints the
# ratio of the medians (ours / grep; 1.0 or below is the goal). grep looks
# for the word's own bytes, which it has to be told; the relative search
# finds them from the letters alone. The 16-bit search is timed through
# `tavro relative --unit 16be` (TAVRO, default build/tavro).
#
# Usage: bench/relative_vs_grep.sh [folder for the test file, default /tmp]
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
word="TRANSLATION"
# The word in an alphabet whose A is 0x90: T R A N S L A T I O N.
bytes='\xA3\xA1\x90\x9D\xA2\x9B\x90\xA3\x98\x9E\x9D'
# The same in 16-bit big-endian units whose A is 0x0290.
bytes16='\x02\xA3\x02\xA1\x02\x90\x02\x9D\x02\xA2\x02\x9B\x02\x90\x02\xA3\x02\x98\x02\x9E\x02\x9D'
tail_bytes=38 # the word, then 5 random bytes, then the word in 16-bit units
file=$(mktemp "$folder/tavro-relative-XXXXXX.bin")
trap 'rm -f "$file"' EXIT

echo "Writing $size bytes to $file ..."
head -c $((size - tail_bytes)) /dev/urandom >"$file"
printf "$bytes" >>"$file"
head -c 5 /dev/urandom >>"$file"
printf "$bytes16" >>"$file"
cat "$file" >/dev/null # warm the page cache
needle=$(printf "$bytes")

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours=()
theirs=()
expected=$(printf '0x%X A=90;' $((size - tail_bytes)))
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  if ! out=$(TAVRO_RELATIVE_FILE=$file TAVRO_RELATIVE_WORD=$word "$bench" \
    --benchmark_filter='^RelativeInFile' --benchmark_format=csv 2>&1); then
    echo "the benchmark failed:" >&2
    echo "$out" >&2
    exit 1
  fi
  t1=$(now)
  if ! grep -q -F "\"$expected\"" <<<"$out"; then
    echo "the relative search did not report just the hit $expected:" >&2
    echo "$out" >&2
    exit 1
  fi
  count=$(LC_ALL=C grep -c -F -a "$needle" "$file")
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
echo "relative (ms):  ${ours[*]}   median $ours_median"
echo "grep -F (ms):   ${theirs[*]}   median $theirs_median"
awk -v a="$ours_median" -v b="$theirs_median" -v s="$size" 'BEGIN {
  printf "8-bit: relative %.2f GB/s, grep %.2f GB/s, ratio relative/grep %.2f (goal 1.0 or below)\n",
         s / a / 1e6, s / b / 1e6, a / b
}'

tavro=${TAVRO:-$here/../build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO) for the 16-bit search" >&2; exit 1; }
printf "$bytes16" >"$file.needle"
trap 'rm -f "$file" "$file.needle"' EXIT
expected16=$(printf '0x%X A=0290' $((size - tail_bytes + ${#word} + 5)))
ours=()
theirs=()
for ((i = 0; i < runs; i++)); do
  t0=$(now)
  out=$("$tavro" relative --unit 16be "$word" "$file")
  t1=$(now)
  if [[ $out != "$expected16" ]]; then
    echo "the 16-bit relative search reported '$out', not '$expected16'" >&2
    exit 1
  fi
  LC_ALL=C grep -c -F -a -f "$file.needle" "$file" >/dev/null || true
  t2=$(now)
  ours+=($(((t1 - t0) / 1000000)))
  theirs+=($(((t2 - t1) / 1000000)))
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
theirs_median=$(printf '%s\n' "${theirs[@]}" | median)
echo "relative 16-bit (ms): ${ours[*]}   median $ours_median"
echo "grep -F (ms):         ${theirs[*]}   median $theirs_median"
awk -v a="$ours_median" -v b="$theirs_median" -v s="$size" 'BEGIN {
  printf "16-bit: relative %.2f GB/s, grep %.2f GB/s, ratio relative/grep %.2f (goal 1.0 or below)\n",
         s / a / 1e6, s / b / 1e6, a / b
}'
