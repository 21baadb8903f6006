#!/usr/bin/env bash
# A script goes out as a CSV or TSV sheet, is translated in another program
# (Python's csv module here, as a spreadsheet would save it) and comes back
# through insert: every pointer then reads its new string. The same through
# an Atlas script.
set -euo pipefail
tavro=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# The strings FILE's three pointers read (each to its 00) are the rest of the
# arguments, Python escapes (\n) read as in a bytes literal.
strings_are() {
  python3 - "$@" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
def string_at(pointer):
    offset = struct.unpack("<H", data[2 * pointer:2 * pointer + 2])[0]
    return data[offset:data.index(b"\0", offset)]
got = [string_at(k) for k in range(3)]
want = [w.encode().decode("unicode_escape").encode() for w in sys.argv[2:]]
assert got == want, (sys.argv[1], got, want)
PYTHON
}

printf '41=A\n42=B\n43=C\n44=D\n45=E\n46=F\n2C=,\n22="\n20= \n*0A\n/00=[end]\n' >en.tbl
python3 - <<'PYTHON'
import struct
data = bytearray(96)
offset, texts = 0x20, [b"AB", b"CDE", b"F"]
for k, text in enumerate(texts):
    data[2 * k:2 * k + 2] = struct.pack("<H", offset)
    data[offset:offset + len(text) + 1] = text + b"\0"
    offset += len(text) + 1
open("game.bin", "wb").write(bytes(data))
PYTHON

for format in csv tsv; do
  cp game.bin "game-$format.bin"
  "$tavro" dump -t en.tbl --pointers 0,3,2,le,0 --format "$format" --bom -o "story.$format" "game-$format.bin"
  FORMAT=$format python3 - <<'PYTHON'
import csv, os
format = os.environ["FORMAT"]
name = "story." + format
if format == "csv":
    rows = list(csv.reader(open(name, newline="", encoding="utf-8-sig")))
else:
    rows = [line.rstrip("\n").split("\t") for line in open(name, encoding="utf-8-sig")]
assert rows[0] == ["offset", "length", "end", "pointers", "text", "translation"], rows[0]
assert rows[1][0] == "pointers" and rows[1][4] == "0x0,3,2,le,0x0", rows[1]
assert [r[4] for r in rows[2:]] == ["AB", "CDE", "F"], rows
# Longer, with a comma, quotes and a line break: the translator's text.
rows[2][5] = 'BE, "FED"\nCAB' if format == "csv" else 'BE, "FED"\\nCAB'
rows[4][5] = "DEAD"
if format == "csv":
    csv.writer(open(name, "w", newline="", encoding="utf-8")).writerows(rows)
else:
    open(name, "w", encoding="utf-8").write("".join("\t".join(r) + "\n" for r in rows))
PYTHON
  "$tavro" insert -t en.tbl --space 0x30-0x60 "story.$format" "game-$format.bin"
  strings_are "game-$format.bin" 'BE, "FED"\nCAB' CDE DEAD
done
cmp game-csv.bin game-tsv.bin || { echo "csv and tsv wrote other bytes"; exit 1; }

# Atlas: dumped, inserted unchanged (the same bytes), then translated longer
# into free space by hand, as an Atlas script is edited.
cp game.bin game-atlas.bin
"$tavro" dump -t en.tbl --pointers 0,3,2,le,0 --format atlas -o story.atlas game-atlas.bin
grep -q '^#WRITE(Ptr0, \$2)$' story.atlas || { cat story.atlas; echo "no #WRITE for pointer 1"; exit 1; }
"$tavro" insert -t en.tbl story.atlas game-atlas.bin
cmp -s game.bin game-atlas.bin || { echo "an unchanged Atlas script changed the file"; exit 1; }
python3 - <<'PYTHON'
text = open("story.atlas", encoding="utf-8").read()
text = text.replace("#JMP($20)\n", "#JMP($40, $5F)\n").replace("AB[end]", "BE, \"FED\"\nCAB[end]")
text = text.replace("#JMP($27)\n", "#JMP($50)\n").replace("F[end]", "DEAD[end]")
open("story.atlas", "w", encoding="utf-8").write(text)
PYTHON
"$tavro" insert -t en.tbl story.atlas game-atlas.bin
strings_are game-atlas.bin 'BE, "FED"CAB' CDE DEAD

# A sheet row that cannot be read is told by its line, and nothing is written.
cp game.bin bad.bin
printf 'offset,length,end,pointers,text,translation\r\n0x20,x,00,,AB,\r\n' >bad.csv
rc=0
"$tavro" insert -t en.tbl bad.csv bad.bin 2>err || rc=$?
[[ $rc == 1 ]] && grep -q 'bad.csv:2:' err || { cat err; echo "a bad row: exit $rc"; exit 1; }
cmp -s game.bin bad.bin || { echo "a bad sheet changed the file"; exit 1; }
echo "script formats: ok"
