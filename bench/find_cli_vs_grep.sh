#!/usr/bin/env bash
# `tavro find` and `tavro relative` on warm 1 GiB files against
# `LC_ALL=C grep -c -F -a` (bytes, not characters, as Tavro reads them) for
# the bytes of the match, in the same run, medians of
# five; the match is the file's last bytes. The files:
#   random   random bytes: a plain text, "ttokyou jia" through kana.tbl
#            (joined pairs), あいう through sjis.tbl
#   sjis     Shift-JIS hiragana text (every token begins with 0x82)
#   keys     the text of a table of 4,096 three-byte keys, through it
# and relative search, 8-bit and 16-bit, on the random file. Prints each
# time and the ratio to grep's (the goal is 1.0 or below).
#
# Usage: bench/find_cli_vs_grep.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro).
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the files" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-find-cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
size=$((1 << 30))
head -c $size /dev/urandom >random.bin
python3 - "$size" <<'PY'
import random, sys
size = int(sys.argv[1])
random.seed(29)
# Shift-JIS hiragana: 82 9F to 82 F1, in 1 MiB pieces repeated.
piece = bytes(b for _ in range(1 << 19) for b in (0x82, random.randint(0x9F, 0xF1)))
with open("sjis.bin", "wb") as f:
    for _ in range(size // len(piece)):
        f.write(piece)
# 4,096 three-byte keys 80 xx yy, each a kanji; the file is their text.
keys = [bytes([0x80, 0x80 + k // 64, 0x80 + k % 64]) for k in range(4096)]
with open("keys.tbl", "w", encoding="utf-8") as t:
    for k, key in enumerate(keys):
        t.write("%s=%s\n" % (key.hex().upper(), chr(0x4E00 + k)))
text = b"".join(random.choice(keys) for _ in range(1 << 18))
with open("keys.bin", "wb") as f:
    for _ in range(size // len(text)):
        f.write(text)
PY
# The matches, at the end.
printf 'ttokyou jia' >>random.bin
printf '\x82\xa0\x82\xa2\x82\xa4' >>sjis.bin   # あいう, which the pieces lack
printf '\x80\x80\x80\x80\x80\x81\x80\x80\x82' >>keys.bin  # 一丁丂 (keys 0, 1, 2)
printf '\x80\x80\x80\x80\x80\x81\x80\x80\x82' >needle.keys
printf '\xa1\xa2\xa3\xa4' >>random.bin          # a relative-search word: ABCD at A1
printf '\x00\x41\x00\x42\x00\x43\x00\x44' >>random.bin  # and in 16-bit big-endian
cat ./*.bin >/dev/null

median() {
  local times=()
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null || [[ $? == 1 ]] || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
row() {  # name, grep's pattern file and data, then tavro's command
  local name=$1 pattern=$2 data=$3
  shift 3
  local ours theirs
  theirs=$(median env LC_ALL=C grep -c -F -a -f "$pattern" "$data")
  ours=$(median "$@")
  printf '%-34s tavro %6.3f s  grep %6.3f s  ratio %.2f\n' "$name" "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)"
}
printf 'zzqqxxyyww' >needle.plain
printf 'ttokyou jia' >needle.kana
printf '\x82\xa0\x82\xa2\x82\xa4' >needle.sjis
printf '\xa1\xa2\xa3\xa4' >needle.rel8
printf '\x00\x41\x00\x42' >needle.rel16
row "plain text, random bytes" needle.plain random.bin "$tavro" find -c zzqqxxyyww random.bin
row "kana.tbl, random bytes" needle.kana random.bin \
  "$tavro" find -c -t "$root/tables/kana.tbl" 'ttokyou jia' random.bin
row "sjis.tbl, random bytes" needle.sjis random.bin \
  "$tavro" find -c -t "$root/tables/sjis.tbl" あいう random.bin
row "sjis.tbl, Shift-JIS text" needle.sjis sjis.bin \
  "$tavro" find -c -t "$root/tables/sjis.tbl" あいう sjis.bin
row "4,096 three-byte keys, their text" needle.keys keys.bin \
  "$tavro" find -c -t keys.tbl 一丁丂 keys.bin
row "relative search, 8-bit" needle.rel8 random.bin "$tavro" relative ABCD random.bin
row "relative search, 16-bit" needle.rel16 random.bin "$tavro" relative --unit 16be ABCD random.bin
