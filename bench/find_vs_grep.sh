#!/usr/bin/env bash
# Times Find's scan against `grep -c -F -a` on a warm 1 GiB file of random
# bytes whose only match is its last bytes, several runs each, and prints the
# ratio of the medians (ours / grep) and Find's peak memory. Two searches:
#   plain  a text each of whose characters has one encoding (the built-in
#          table); the goal is a ratio of 1.0 or below
#   kana   "ttokyou jia" through tables/kana.tbl: joined pairs (tto, kyo)
#          and characters with several encodings (ji, a, u); the goal is
#          1 GB/s or more. grep looks for the bytes at the end.
#   sjis   "あいう" through the line-format tables/sjis.tbl (one- and
#          two-byte keys): token lengths by lookup, texts decoded only where
#          a match may begin. grep looks for the bytes at the end.
#   sjis-ascii  an ASCII word through sjis.tbl.
#
# Usage: bench/find_vs_grep.sh [folder for the test file, default /tmp]
# Environment: TAVRO_BENCH  the tavro_bench executable (default: found next
#                           to this script in build/, or on PATH)
#              RUNS         runs of each (default 7)
#              TAVRO_FIND_ONLY  plain, kana, sjis or sjis-ascii: that search alone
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
file=$(mktemp "$folder/tavro-find-XXXXXX.bin")
needle_file=$(mktemp "$folder/tavro-needle-XXXXXX")
trap 'rm -f "$file" "$needle_file"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure NAME TABLE TEXT NEEDLE [LEAD]: NEEDLE (printf format) ends the
# file; Find looks for TEXT through TABLE ("" for the built-in table) and
# should find it LEAD bytes into the needle (default 0).
measure() {
  local name=$1 table=$2 text=$3 needle=$4 lead=${5:-0}
  printf "$needle" >"$needle_file"
  local length
  length=$(stat -c %s "$needle_file")
  echo "Writing $size bytes to $file ..."
  head -c $((size - length)) /dev/urandom >"$file"
  cat "$needle_file" >>"$file"
  cat "$file" >/dev/null # warm the page cache

  local ours=() theirs=() memory=() expected=$((size - length + lead)) i out t0 t1 t2 count
  for ((i = 0; i < runs; i++)); do
    t0=$(now)
    out=$(TAVRO_FIND_FILE=$file TAVRO_FIND_TEXT=$text TAVRO_FIND_TABLE=$table \
      /usr/bin/time -f 'peak %M' "$bench" \
      --benchmark_filter='^FindInFile' --benchmark_format=csv 2>&1) || true
    t1=$(now)
    if ! grep -q "found at $expected\"" <<<"$out"; then
      echo "Find did not report the match at offset $expected:" >&2
      echo "$out" >&2
      exit 1
    fi
    count=$(LC_ALL=C grep -c -F -a -f "$needle_file" "$file")
    t2=$(now)
    if [[ $count != 1 ]]; then
      echo "grep counted $count matching lines, expected 1" >&2
      exit 1
    fi
    ours+=($(((t1 - t0) / 1000000)))
    theirs+=($(((t2 - t1) / 1000000)))
    memory+=($(sed -n 's/^peak //p' <<<"$out"))
  done

  local ours_median theirs_median
  ours_median=$(printf '%s\n' "${ours[@]}" | median)
  theirs_median=$(printf '%s\n' "${theirs[@]}" | median)
  echo "$name: Find (ms):      ${ours[*]}   median $ours_median"
  echo "$name: grep -F (ms):   ${theirs[*]}   median $theirs_median"
  echo "$name: Find peak memory (KiB): ${memory[*]}"
  awk -v n="$name" -v a="$ours_median" -v b="$theirs_median" -v s="$size" 'BEGIN {
    printf "%s: Find %.2f GB/s, grep %.2f GB/s, ratio Find/grep %.2f\n",
           n, s / a / 1e6, s / b / 1e6, a / b
  }'
}

only=${TAVRO_FIND_ONLY:-}
if [[ -z $only || $only == plain ]]; then
  measure plain "" "TAVRO-NEEDLE-8D2F" "TAVRO-NEEDLE-8D2F"
fi
if [[ -z $only || $only == kana ]]; then
  measure kana "$here/../tables/kana.tbl" "ttokyou jia" '\xFD\x9C\x89\xFC\x82\x20\xE1\x80'
fi
if [[ -z $only || $only == sjis ]]; then
  # A space first, so that no lead byte of the random bytes takes the match's first.
  measure sjis "$here/../tables/sjis.tbl" "あいう" ' \x82\xA0\x82\xA2\x82\xA4' 1
fi
if [[ -z $only || $only == sjis-ascii ]]; then
  # An ASCII word through sjis.tbl: its letters are also second bytes of
  # two-byte keys, so each place the bytes stand is checked for a token start.
  measure sjis-ascii "$here/../tables/sjis.tbl" "TAVRO-NEEDLE" ' TAVRO-NEEDLE' 1
fi
