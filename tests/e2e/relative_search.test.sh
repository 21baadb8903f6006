#!/usr/bin/env bash
# Relative search in a real terminal: a word stored in a shifted alphabet is
# found without a table, Enter goes to it, and T in the list makes the table
# from the hit and loads it, so that the text pane reads the word; the same
# for a kana word.
#
# Usage: relative_search.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

# 1000 bytes of 'a' with "TRANSLATE" at offset 600 (page 3) in an alphabet
# whose A is 0x80, through the built-in table (no ASCII.TBL here).
head -c 1000 /dev/zero | tr '\0' a >"$dir/Temp.dat"
printf '\x93\x91\x80\x8D\x92\x8B\x80\x93\x84' |
  dd of="$dir/Temp.dat" bs=1 seek=600 conv=notrunc status=none
# "さくら" at 700, with あ at 0x0A.
printf '\x14\x11\x30' | dd of="$dir/Temp.dat" bs=1 seek=700 conv=notrunc status=none

# Translation > Relative search for WORD in 8-bit units, up to the list.
relative_search() {
  e2e_keys M-t r
  e2e_wait_for "Relative search for"
  e2e_type "$1"
  e2e_keys Enter
  e2e_wait_for "Unit: 8, 16le or 16be"
  e2e_keys Enter
  e2e_wait_for "1 hit of $1"
}

e2e_start "$dir" "$tavro"
e2e_wait_for "Ready"
e2e_wait_for "aaaaaaaaaaaaaaaa"

relative_search TRANSLATE
e2e_expect_screen "0x258 A=80"
# The command line gives the same hit.
out=$("$tavro" relative TRANSLATE "$dir/Temp.dat") || e2e_fail "tavro relative exits with $?"
[[ $out == "$dir/Temp.dat:0x258 A=80" ]] || e2e_fail "tavro relative prints: $out"
e2e_expect_screen "T: make a table"
e2e_keys Enter
e2e_wait_gone "1 hit of"
e2e_expect_shown "0000240" " 600"

relative_search TRANSLATE
e2e_keys t
e2e_wait_for "Save the table as..."
e2e_expect_screen "relative.tbl"
e2e_keys Enter
e2e_wait_gone "Save the table as..."
# The made table holds the alphabet alone: the filler shows as unknown
# bytes, the word in full but for the cursor mark on its first letter.
e2e_wait_for "........█RANSLAT"
e2e_expect_screen "E..............."
[[ $(e2e_row 19) == *"ASCII Table relative.tbl"* ]] || e2e_fail "the table label: $(e2e_row 19)"
e2e_expect_shown "0000240" " 600"
grep -qx '93=T' "$dir/relative.tbl" || e2e_fail "relative.tbl: $(head -3 "$dir/relative.tbl")"

# Kana are typed and listed as themselves, and the table made from the hit,
# under a name of its own, shows them.
relative_search "さくら"
e2e_expect_screen "0x2BC あ=0A"
e2e_keys t
e2e_wait_for "Save the table as..."
for _ in {1..12}; do e2e_keys BSpace; done
e2e_type "かな.tbl"
e2e_keys Enter
e2e_wait_gone "Save the table as..."
e2e_wait_for "█くら"
# The wide characters of the label move the offset caption in the text of
# the row, so it is looked for by its text.
[[ $(e2e_row 19) == *"ASCII Table かな.tbl"*"Offset:  700 "* ]] ||
  e2e_fail "the table label and offset: $(e2e_row 19)"
[[ $(e2e_row 5) == *"0000240"* ]] || e2e_fail "the page: $(e2e_row 5)"
grep -qx '0A=あ' "$dir/かな.tbl" || e2e_fail "かな.tbl: $(head -3 "$dir/かな.tbl")"

e2e_keys M-f x
e2e_expect_exit 5
echo "relative search: ok"
