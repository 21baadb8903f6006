#!/usr/bin/env bash
# `tavro find` and `tavro relative` on warm 1 GiB files against
# `LC_ALL=C grep -c -F -a` (bytes, not characters, as Tavro reads them) for
# the bytes of the match, in the same run, medians of five, on all cores and
# pinned to one (taskset -c 0); the match is the file's last bytes. The files:
#   random   random bytes: a plain text, "ttokyou jia" through kana.tbl
#            (joined pairs), あいう through sjis.tbl
#   sjis     Shift-JIS text in lines: hiragana, katakana, kanji, full-width
#            punctuation and ASCII, as a game's script reads
#   keys     the text of a table of 4,096 three-byte keys with varied first
#            bytes, in lines of a few words, through it
# and relative search, 8-bit and 16-bit, on the random file. Prints each
# time and the ratio to grep's beside the goal (all cores 1.0; one core 1.5
# for find, 1.0 for relative search).
#
# Usage: bench/find_cli_vs_grep.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro); TAVRO_BEFORE an older
# build, timed in the same run, its ratio beside; SIZE_MIB the data's size
# (default 1024).
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the files" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-find-cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
size=$((${SIZE_MIB:-1024} << 20))
head -c $size /dev/urandom >random.bin
python3 - "$size" <<'PY'
import random, sys
size = int(sys.argv[1])
random.seed(29)
# Shift-JIS lines: words of hiragana (82 9F-F1), katakana (83 40-96),
# kanji (88 9F-9F FC), full-width punctuation (81 41-49) and ASCII, a
# newline ending each line, in 1 MiB pieces repeated.
def sjis_char():
    r = random.random()
    if r < 0.45:
        return bytes([0x82, random.randint(0x9F, 0xF1)])
    if r < 0.65:
        return bytes([0x83, random.randint(0x40, 0x96)])
    if r < 0.85:
        return bytes([random.randint(0x88, 0x9F), random.randint(0x40, 0xFC)])
    if r < 0.93:
        return bytes([0x81, random.randint(0x41, 0x49)])
    return bytes([random.randint(0x30, 0x7A)])
words = [b"".join(sjis_char() for _ in range(random.randint(1, 6))) for _ in range(3000)]
piece = bytearray()
while len(piece) < 1 << 20:
    piece += b"".join(random.choice(words) for _ in range(random.randint(3, 12))) + b"\n"
piece = bytes(piece[:1 << 20])
with open("sjis.bin", "wb") as f:
    for _ in range(size // len(piece)):
        f.write(piece)
# 4,096 three-byte keys of varied first bytes (80-9F, then two of 80-BF),
# each a kanji, and a space and a newline of one byte; the file is their
# text in lines of words.
keys = [bytes([0x80 + k % 32, 0x80 + (k // 32) % 64, 0x80 + k // 2048]) for k in range(4096)]
with open("keys.tbl", "w", encoding="utf-8") as t:
    for k, key in enumerate(keys):
        t.write("%s=%s\n" % (key.hex().upper(), chr(0x4E00 + k)))
    t.write("20= \n*0A\n")
words = [b"".join(random.choice(keys[3:]) for _ in range(random.randint(1, 4))) for _ in range(2000)]
text = bytearray()
while len(text) < 1 << 20:
    text += b" ".join(random.choice(words) for _ in range(random.randint(2, 8))) + b"\n"
text = bytes(text[:1 << 20])
with open("keys.bin", "wb") as f:
    for _ in range(size // len(text)):
        f.write(text)
PY
# The matches, at the end.
printf 'ttokyou jia' >>random.bin
printf '\x82\xa0\x82\xa2\x82\xa4' >>sjis.bin   # あいう, which the pieces lack
printf '\x80\x80\x80\x81\x80\x80\x82\x80\x80' >>keys.bin  # 一丁丂 (keys 0, 1, 2, which the text lacks)
printf '\x80\x80\x80\x81\x80\x80\x82\x80\x80' >needle.keys
printf '\xa1\xa2\xa3\xa4' >>random.bin          # a relative-search word: ABCD at A1
printf '\x00\x41\x00\x42\x00\x43\x00\x44' >>random.bin  # and in 16-bit big-endian
cat ./*.bin >/dev/null

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
# grep reads to the end only when its output goes somewhere: to /dev/null,
# as median sends it, it stops at the first match, which random data may
# hold early.
# shellcheck disable=SC2016
grep_all='LC_ALL=C grep -c -F -a -f "$1" "$2" | cat'
row() {  # name, goal on one core, grep's pattern file and data, then tavro's arguments
  local name=$1 goal=$2 pattern=$3 data=$4
  shift 4
  local pin cores ours theirs before
  for cores in all one; do
    pin=""
    [[ $cores == one ]] && pin="taskset -c 0"
    before=""
    # shellcheck disable=SC2086
    theirs=$(median $pin sh -c "$grep_all" grep "$pattern" "$data")
    # shellcheck disable=SC2086
    ours=$(median $pin "$tavro" "$@")
    if [[ -n ${TAVRO_BEFORE:-} ]]; then
      local old
      # shellcheck disable=SC2086
      old=$(median $pin "$TAVRO_BEFORE" "$@")
      before=$(printf '  before %.2f' "$(echo "$old / $theirs" | bc -l)")
    fi
    printf '%-34s %s core(s)  tavro %6.3f s  grep %6.3f s  ratio %.2f  (goal %s)%s\n' "$name" \
      "$cores" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)" \
      "$([[ $cores == all ]] && echo 1.0 || echo "$goal")" "$before"
  done
}
printf 'zzqqxxyyww' >needle.plain
printf 'ttokyou jia' >needle.kana
printf '\x82\xa0\x82\xa2\x82\xa4' >needle.sjis
printf '\xa1\xa2\xa3\xa4' >needle.rel8
printf '\x00\x41\x00\x42' >needle.rel16
row "plain text, random bytes" 1.5 needle.plain random.bin find -c zzqqxxyyww random.bin
row "kana.tbl, random bytes" 1.5 needle.kana random.bin \
  find -c -t "$root/tables/kana.tbl" 'ttokyou jia' random.bin
row "sjis.tbl, random bytes" 1.5 needle.sjis random.bin \
  find -c -t "$root/tables/sjis.tbl" あいう random.bin
row "sjis.tbl, Shift-JIS text" 1.5 needle.sjis sjis.bin \
  find -c -t "$root/tables/sjis.tbl" あいう sjis.bin
row "4,096 three-byte keys, their text" 1.5 needle.keys keys.bin \
  find -c -t keys.tbl 一丁丂 keys.bin
row "relative search, 8-bit" 1.0 needle.rel8 random.bin relative ABCD random.bin
row "relative search, 16-bit" 1.0 needle.rel16 random.bin relative --unit 16be ABCD random.bin
