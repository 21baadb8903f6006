#!/usr/bin/env bash
# A translation longer than the original, inserted into a small LoROM image
# with --pack: refused string by string (and told that --pack fits it),
# then packed over the old strings and the free space, every pointer read
# back by this test's own decoder, the header's checksum right before and
# after, and the summary telling what was done. --width refuses a line too
# wide, --check writes nothing.
#
# Usage: fit.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$1" "$2"
python3 - <<'PY'
import random
random.seed(37)
rom = bytearray(random.getrandbits(8) for _ in range(0x20000))  # 128 KiB, LoROM
# 24 strings of 18 bytes in bank 1 after its pointer table at 0x8000.
at = 0x8100
for k in range(24):
    s = b"the king waits %02d\0" % k
    rom[0x8000 + 2 * k:0x8002 + 2 * k] = (0x8000 + at % 0x8000).to_bytes(2, "little")
    rom[at:at + len(s)] = s
    at += len(s)
rom[0xC000:0xC040] = b"\xff" * 0x40  # free space, bank 1
rom[0x7FDC:0x7FE0] = b"\xff\xff\x00\x00"
total = sum(rom) & 0xFFFF
rom[0x7FDC:0x7FE0] = (total ^ 0xFFFF).to_bytes(2, "little") + total.to_bytes(2, "little")
open("game.sfc", "wb").write(rom)
with open("en.tbl", "w") as t:
    for b in range(0x20, 0x7F):
        t.write("%02X=%s\n" % (b, chr(b)))
    t.write("/00\n")
PY

table=0x8000,24,2,le,lorom
"$tavro" dump -t en.tbl --pointers "$table" -o game.txt game.sfc || e2e_fail "dump: $?"
grep -q '^@@ dumped 0x00008100-0x000082B0$' game.txt || e2e_fail "no dumped range: $(head -12 game.txt)"
sed -i 's/^> the king waits \(..\)$/> The king waits \1!!/' game.txt
cp game.sfc before.sfc

"$tavro" insert -t en.tbl --space 0xC000-0xC040 game.txt game.sfc 2>err.txt
[[ $? == 1 ]] || e2e_fail "the strings fit one by one: $(cat err.txt)"
grep -q "the strings that move take 480 bytes, and .* were free; --pack fits them" err.txt ||
  e2e_fail "the refusal: $(cat err.txt)"
cmp -s game.sfc before.sfc || e2e_fail "a refused insert changed the file"

"$tavro" insert -t en.tbl --width 18 --check game.txt game.sfc 2>err.txt >out.txt
[[ $? == 1 ]] || e2e_fail "a line of 19 in a width of 18 passed"
grep -q "game.txt:13: the string at 0x00008100: its line 1 is 19 wide, more than 18" err.txt &&
  grep -q "nothing written to game.sfc: 24 errors" err.txt || e2e_fail "the widths: $(cat err.txt)"

"$tavro" insert -t en.tbl --space 0xC000-0xC040 --pack --width 19 --check game.txt game.sfc ||
  e2e_fail "check: $?"
cmp -s game.sfc before.sfc || e2e_fail "--check wrote"

"$tavro" insert -t en.tbl --space 0xC000-0xC040 --pack --width 19 game.txt game.sfc 2>err.txt ||
  e2e_fail "insert --pack: $? $(cat err.txt)"
grep -q "^tavro insert: game.sfc: 24 strings, 24 changed, 23 moved, packed$" err.txt ||
  e2e_fail "the summary: $(cat err.txt)"
grep -q "free space 0x0000C000-0x0000C040: 60 bytes used, 4 left; checksums kept right: SNES LoROM" \
  err.txt || e2e_fail "the summary's second line: $(cat err.txt)"

python3 - <<'PY' || e2e_fail "the pointers or the checksum"
rom = open("game.sfc", "rb").read()
for k in range(24):
    value = int.from_bytes(rom[0x8000 + 2 * k:0x8002 + 2 * k], "little")
    at = 0x8000 + (value - 0x8000)  # bank 1
    end = rom.index(b"\0", at)
    text = rom[at:end].decode()
    assert text == "The king waits %02d!!" % k, (k, hex(at), text)
image = bytearray(rom)
checksum = int.from_bytes(rom[0x7FDE:0x7FE0], "little")
complement = int.from_bytes(rom[0x7FDC:0x7FDE], "little")
assert checksum ^ complement == 0xFFFF
assert sum(image) & 0xFFFF == checksum, "checksum"
PY

"$tavro" insert -q -t en.tbl --space 0xC000-0xC040 --pack game.txt game.sfc 2>err.txt ||
  e2e_fail "again: $?"
[[ ! -s err.txt ]] || e2e_fail "-q still told: $(cat err.txt)"
echo "fit: ok"
