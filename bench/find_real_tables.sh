#!/usr/bin/env bash
# `tavro find` through tables as translation projects write them, against
# `LC_ALL=C grep -c -F -a` for the bytes the text encodes to, on all cores and
# pinned to one (taskset -c 0, a user's machine may have two), medians of
# five in the same run. The tables:
#   english  an English DTE table: printable ASCII with gaps, 96 two-letter
#            DTE codes, [WAIT] [NAME] [COLOR] control codes, a linked entry
#            $F0=[COLOR],1, a line break *FE=[LINE] and an end /FF=[END]
#   kana     a Japanese kana table with gaps: hiragana and katakana at
#            10-A0, a few DTE rows, controls, most other bytes unmapped
#   ascii    an identity table of 20-7E only, every other byte unmapped
# The data, for each table: 512 MiB of game text made through it (words,
# newlines, control codes, strings ended by the end code, varied tokens),
# and 512 MiB of random bytes; the match is the file's last bytes: a word
# the text lacks, and on the text also one whose beginning is everywhere in
# it ("the dragonfly", ドラゴンです). Prints
# each time, the ratio to grep's and the goal beside it.
#
# Usage: bench/find_real_tables.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro); SIZE_MIB the data's size;
# TAVRO_BEFORE an older build, timed in the same run, its ratio beside.
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the files" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset (util-linux) is needed" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-real-tables-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
size=$((${SIZE_MIB:-512} << 20))

python3 - "$size" <<'PY'
import random, sys
size = int(sys.argv[1])
random.seed(41)

def write_table(name, entries):
    with open(name, "w", encoding="utf-8") as t:
        t.write("# %s, as a project would write it\n" % name)
        for line in entries:
            t.write(line + "\n")

# English: A-Z a-z 0-9 and punctuation (some bytes left out), DTE pairs.
english = {}
for b in range(0x20, 0x7F):
    if chr(b) not in "`{|}~^\\":
        english[bytes([b])] = chr(b)
pairs = ["th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ti", "es", "or",
         "te", "of", "ed", "is", "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha",
         "as", "ou", "io", "le", "ve", "co", "me", "de", "hi", "ri", "ro", "ic", "ne",
         "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si", "om", "ur", "e ", "s ",
         "t ", "d ", " t", " a", " s", " o", " w", "y ", "n ", "r ", " i", " c", " b",
         " m", " h", " f", " p", "o ", " d", "! ", ". ", ", ", "? ", "You", "the ",
         "and ", "you ", "ing", "The ", "that", "have", "with", "this", "for ",
         "not ", "are ", "was ", "what", "here", "just", "like", "from", "they"]
for k, text in enumerate(pairs[:96]):
    english[bytes([0x80 + k])] = text
lines = ["%s=%s" % (key.hex().upper(), text) for key, text in english.items()]
lines += ["FD=[WAIT]", "FC=[NAME]", "$F0=[COLOR],1", "*FE=[LINE]", "/FF=[END]"]
write_table("english.tbl", lines)

# Kana: hiragana at 10-62, katakana at 63-A0 (gaps), DTE rows, controls.
hira = [chr(c) for c in range(0x3041, 0x3094)]
kata = [chr(c) for c in range(0x30A1, 0x30DE)]
kana = {}
for k, ch in enumerate(hira):
    kana[bytes([0x10 + k])] = ch
for k, ch in enumerate(kata):
    kana[bytes([0x63 + k])] = ch
for k, text in enumerate(["です", "ます", "した", "ない", "この", "その", "ここ", "よう"]):
    kana[bytes([0xB0 + k])] = text
kana[b"\x01"] = "　"
kana[b"\x02"] = "。"
kana[b"\x03"] = "、"
lines = ["%s=%s" % (key.hex().upper(), text) for key, text in kana.items()]
lines += ["F8=[WAIT]", "$F9=[ITEM],1", "*FE", "/FF"]
write_table("kana.tbl", lines)

ascii_table = {bytes([b]): chr(b) for b in range(0x20, 0x7F)}
write_table("ascii.tbl", ["%s=%s" % (key.hex().upper(), text)
                          for key, text in ascii_table.items()])

def encoder(table):
    by_text = {text: key for key, text in table.items()}
    longest = max(len(t) for t in by_text)
    def encode(text):
        out = bytearray()
        k = 0
        while k < len(text):
            for n in range(min(longest, len(text) - k), 0, -1):
                key = by_text.get(text[k:k + n])
                if key is not None:
                    out += key
                    k += n
                    break
            else:
                k += 1
        return bytes(out)
    return encode

words_en = ("you the sword castle north king dragon village hello what where why "
            "please thank yes no gold potion armor dungeon key door open close night "
            "morning travel friend enemy battle magic spell heal fire water wind earth "
            "forest river mountain tower brave strange quiet listen remember").split()
words_ja = ["こんにちは", "ありがとう", "です", "ます", "ゆうしゃ", "まおう", "むら", "しろ",
            "ドラゴン", "ポーション", "けん", "たび", "ともだち", "てき", "まほう", "ここ",
            "その", "よう", "した", "ない", "ひかり", "やみ", "もり", "かわ"]

def game_text(encode, words, line_break, wait, end, piece_size, spaces):
    out = bytearray()
    while len(out) < piece_size:
        for _ in range(random.randint(1, 3)):
            words_in_line = [random.choice(words) for _ in range(random.randint(2, 7))]
            line = (" " if spaces else "").join(words_in_line)
            if spaces and random.random() < 0.5:
                line = line.capitalize() + random.choice([".", "!", "?"])
            out += encode(line)
            if random.random() < 0.2:
                out += wait
            out += line_break
        out += end
    return bytes(out[:piece_size])

pieces = {
    "english": game_text(encoder(english), words_en, b"\xFE", b"\xFD", b"\xFF", 1 << 20, True),
    "kana": game_text(encoder(kana), words_ja, b"\xFE", b"\xF8", b"\xFF", 1 << 20, False),
    # Printable text with newlines, as a program's own messages.
    "ascii": game_text(encoder(ascii_table), words_en, b"\n", b"", b"\0", 1 << 20, True),
}
for name, piece in pieces.items():
    with open(name + ".text.bin", "wb") as f:
        for _ in range(size // len(piece)):
            f.write(piece)
# The matches: a word each text lacks, at the end, and its bytes for grep.
needles = {
    "english": ("Zyzzyva here", encoder(english)("Zyzzyva here")),
    "kana": ("ぬゑゐ", encoder(kana)("ぬゑゐ")),
    "ascii": ("Zyzzyva here", b"Zyzzyva here"),
}
for name, (text, data) in needles.items():
    open(name + ".needle", "w", encoding="utf-8").write(text)
    open(name + ".bytes", "wb").write(data)
    with open(name + ".text.bin", "ab") as f:
        f.write(data)
# And a text whose beginning the text is full of, at the very end.
common = {
    "english": ("the dragonfly", encoder(english)("the dragonfly")),
    "kana": ("ドラゴンです", encoder(kana)("ドラゴンです")),
    "ascii": ("the dragonfly", b"the dragonfly"),
}
for name, (text, data) in common.items():
    open(name + ".common.needle", "w", encoding="utf-8").write(text)
    open(name + ".common.bytes", "wb").write(data)
    with open(name + ".text.bin", "ab") as f:
        f.write(data)
PY
head -c "$size" /dev/urandom >random.base
for name in english kana ascii; do
  cp random.base "$name.random.bin"
  cat "$name.bytes" >>"$name.random.bin"
done
rm random.base
cat ./*.bin >/dev/null

# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
# grep reads to the end only when its output goes somewhere: to /dev/null,
# as median sends it, it stops at the first match, which random data may
# hold early.
# shellcheck disable=SC2016
grep_all='LC_ALL=C grep -c -F -a -f "$1" "$2" | cat'
row() {  # name, goal, data, needle, the pinning command words (may be none), table
  local name=$1 goal=$2 data=$3 needle=$4 pin=$5 table=${6:-$4}
  local ours theirs before=""
  # shellcheck disable=SC2086
  theirs=$(median $pin sh -c "$grep_all" grep "$needle.bytes" "$data")
  # shellcheck disable=SC2086
  ours=$(median $pin "$tavro" find -c -t "$table.tbl" "$(cat "$needle.needle")" "$data")
  if [[ -n ${TAVRO_BEFORE:-} ]]; then
    local old
    # shellcheck disable=SC2086
    old=$(median $pin "$TAVRO_BEFORE" find -c -t "$table.tbl" "$(cat "$needle.needle")" "$data")
    before=$(printf '  before %.2f' "$(echo "$old / $theirs" | bc -l)")
  fi
  printf '%-30s tavro %6.3f s  grep %6.3f s  ratio %.2f  (goal %s)%s\n' "$name" "$ours" "$theirs" \
    "$(echo "$ours / $theirs" | bc -l)" "$goal" "$before"
}
echo "tavro find through tables as projects write them, $((size >> 20)) MiB, $(nproc) cores"
for table in english kana ascii; do
  # One core: a DTE table's text has many spellings (goal 3x), one-character
  # tables 1.5x.
  one=1.5
  [[ $table == ascii ]] || one=3
  for data in text random; do
    row "$table, $data, all cores" 1.0 "$table.$data.bin" "$table" ""
    row "$table, $data, one core" "$one" "$table.$data.bin" "$table" "taskset -c 0"
  done
  row "$table, text, common start, all" 1.0 "$table.text.bin" "$table.common" "" "$table"
  row "$table, text, common start, one" "$one" "$table.text.bin" "$table.common" "taskset -c 0" "$table"
done
