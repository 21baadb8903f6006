#!/usr/bin/env bash
# The README's Game Boy example: a table of far pointers (a bank byte, then
# the address) in bank 0 naming strings in bank 7, with a placeholder among
# them. `tavro pointers` lists the table first and whole; dump through it,
# a longer translation moves to free space in bank 7, its pointer's three
# bytes follow, the placeholder stays as it was.
#
# Usage: gb_far_pointers.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$1" "$2"
python3 - <<'PY'
import random
random.seed(39)
rom = bytearray(random.getrandbits(8) for _ in range(0x20000))  # 128 KiB, 8 banks
rom[0x104:0x134] = bytes.fromhex(  # the logo, then the header checksum
    "CEED6666CC0D000B03730083000C000D0008111F8889000EDCCC6EE6DDDDD999"
    "BBBB67636E0EECCCDDDC999FBBB9333E")
s = 0
for b in rom[0x134:0x14D]:
    s = (s - b - 1) & 0xFF
rom[0x14D] = s
words = ["the", "king", "waits", "in", "his", "castle", "go", "north", "yes", "no"]
at, starts = 0x1C100, []  # bank 7
for _ in range(30):
    t = " ".join(random.choice(words) for _ in range(random.randint(1, 5))).encode() + b"\0"
    starts.append(at)
    rom[at:at + len(t)] = t
    at += len(t)
starts[12] = None  # an unused entry
for k, p in enumerate(starts):
    if p is None:
        rom[0x3000 + 3 * k:0x3003 + 3 * k] = b"\0\0\0"
        continue
    bank, address = p // 0x4000, 0x4000 + p % 0x4000
    rom[0x3000 + 3 * k:0x3003 + 3 * k] = bytes([bank, address & 0xFF, address >> 8])
rom[0x1F000:0x1F800] = b"\xff" * 0x800  # free space, bank 7
open("game.gb", "wb").write(rom)
with open("en.tbl", "w") as t:
    for b in range(0x20, 0x7F):
        t.write("%02X=%s\n" % (b, chr(b)))
    t.write("/00\n")
PY

"$tavro" pointers -t en.tbl game.gb >found.txt || e2e_fail "pointers: exit code $?"
grep -q '^0x3000,30,3,le,gb  30 pointers, 29 strings  "' <(head -1 found.txt) ||
  e2e_fail "the first candidate: $(head -3 found.txt)"
"$tavro" dump -t en.tbl --pointers 0x3000,30,3,le,gb -o game.txt game.gb || e2e_fail "dump: $?"
grep -q '^# pointer 12 at 0x00003024 is a placeholder (00): insert leaves it$' game.txt ||
  e2e_fail "the placeholder: $(grep -m2 '^# pointer' game.txt)"
sed -i "0,/^> /s/^> .*/> The king waits for you in his castle, far to the north./" game.txt
"$tavro" insert -t en.tbl --space 0x1F000-0x1F800 game.txt game.gb || e2e_fail "insert: $?"
[[ $(xxd -p -s 0x3000 -l 3 game.gb) == 070070 ]] || e2e_fail "pointer 0: $(xxd -p -s 0x3000 -l 3 game.gb)"
[[ $(xxd -p -s 0x3024 -l 3 game.gb) == 000000 ]] || e2e_fail "the placeholder was written"
"$tavro" dump -t en.tbl --pointers 0x3000,30,3,le,gb game.gb >again.txt || e2e_fail "again: $?"
grep -q '^@@ 0x0001F000 56 end 00 pointer 0 at 0x00003000$' again.txt ||
  e2e_fail "the moved string: $(grep -m1 '^@@ 0x' again.txt)"
echo "gb far pointers: ok"
