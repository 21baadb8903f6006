#!/usr/bin/env bash
# The README's SNES example, from finding the pointer table to inserting: a
# LoROM file with a copier header, its strings named by 2-byte pointers in
# their bank. `tavro pointers` lists the table first; dump through it, a
# longer translation, insert into free space in the same bank, and the
# moved string reads back through its rewritten pointer. A 4-byte Game Boy
# table is refused with a reason, and free space in another bank is too.
#
# Usage: snes_pointers.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"
python3 - <<'PY'
import random
random.seed(26)
rom = bytearray(random.getrandbits(8) for _ in range(0x40000))  # 256 KiB, LoROM
words = ["the", "king", "waits", "in", "his", "castle", "go", "north"]
at, starts = 0x10200, []  # bank 2, after its pointer table
for _ in range(24):
    s = " ".join(random.choice(words) for _ in range(random.randint(2, 5))).encode() + b"\0"
    starts.append(at)
    rom[at:at + len(s)] = s
    at += len(s)
for k, p in enumerate(starts):
    rom[0x10000 + 2 * k:0x10002 + 2 * k] = (0x8000 + p % 0x8000).to_bytes(2, "little")
rom[0x7FDC:0x7FE0] = bytes([0x34, 0x12, 0xCB, 0xED])  # a LoROM header's checksums
rom[0x17000:0x17800] = b"\xff" * 0x800  # free space, bank 2
rom[0x18000:0x18800] = b"\xff" * 0x800  # free space, bank 3
open("game.sfc", "wb").write(b"\0" * 512 + rom)
with open("en.tbl", "w") as t:
    for b in range(0x20, 0x7F):
        t.write("%02X=%s\n" % (b, chr(b)))
    t.write("/00\n")
PY

"$tavro" pointers -t en.tbl game.sfc >found.txt || e2e_fail "pointers: exit code $?"
table=$(head -1 found.txt | cut -d' ' -f1)
[[ $table == 0x10200,24,2,le,lorom ]] || e2e_fail "the first candidate: $(head -3 found.txt)"
grep -q '^0x10200,24,2,le,lorom  24 pointers, 24 strings  "' found.txt ||
  e2e_fail "the line: $(head -1 found.txt)"

"$tavro" dump -t en.tbl --pointers "$table" -o game.txt game.sfc || e2e_fail "dump: $?"
first=$(grep -m1 '^> ' game.txt)
sed -i "0,/^> /s/^> .*/> Long live the king, who waits in his castle!/" game.txt
cp game.sfc before.sfc
"$tavro" insert -t en.tbl --space 0x18200-0x18A00 game.txt game.sfc 2>err.txt
[[ $? == 1 ]] || e2e_fail "free space in another bank was taken"
grep -q "pointer 0: it would lie in bank 0x3" err.txt || e2e_fail "the reason: $(cat err.txt)"
cmp -s game.sfc before.sfc || e2e_fail "a refused insert changed the file"
"$tavro" insert -t en.tbl --space 0x17200-0x17A00 game.txt game.sfc || e2e_fail "insert: $?"
"$tavro" dump -t en.tbl --pointers "$table" game.sfc >again.txt || e2e_fail "dump again: $?"
grep -q '^> Long live the king, who waits in his castle!$' again.txt ||
  e2e_fail "the moved string does not read back: $(sed -n 1,12p again.txt)"
grep -q '^@@ 0x00017200 ' again.txt || e2e_fail "not moved to the free space: $(grep -m2 '^@@ 0x' again.txt)"
[[ -n $first ]] || e2e_fail "no text line"

"$tavro" dump -t en.tbl --pointers 0x10200,24,4,le,gb game.sfc 2>err.txt >/dev/null
[[ $? == 2 ]] && grep -q "Game Boy pointers are 2 bytes" err.txt || e2e_fail "gb 4-byte: $(cat err.txt)"
# No table in text alone (1), a bad option (2).
head -c 3000 /dev/zero | tr '\0' a >text.bin
"$tavro" pointers -t en.tbl --end 00 text.bin >/dev/null 2>&1
[[ $? == 2 ]] || e2e_fail "a file without string ends: not an error"
printf 'abc\0def\0ghi\0' >few.bin
"$tavro" pointers -t en.tbl few.bin >/dev/null 2>err.txt
[[ $? == 1 ]] && grep -q "no pointer table found" err.txt || e2e_fail "no table: $(cat err.txt)"
"$tavro" pointers -t en.tbl --size 5 few.bin >/dev/null 2>err.txt
[[ $? == 2 ]] && grep -q -- "--size takes 2, 3 or 4" err.txt || e2e_fail "--size 5: $(cat err.txt)"
echo "snes pointers: ok"
