#!/usr/bin/env bash
# Find and Find next in a real terminal: Alt+E, F opens the input box, the
# match's page is shown with the offset caption and the cursor marks on the
# match, F3 goes on to the next match, and a word that is not there says so.
# Then the kana demo: zenin, which the pane shows over a syllabic n, is found.
#
# Usage: find.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

# 1000 bytes of 'a' with "hello" at offset 600 (page 3) and 900 (page 4),
# through the built-in table (no ASCII.TBL here).
head -c 1000 /dev/zero | tr '\0' a >"$dir/Temp.dat"
for at in 600 900; do
  printf hello | dd of="$dir/Temp.dat" bs=1 seek=$at conv=notrunc status=none
done

e2e_start "$dir" "$tavro"
e2e_wait_for "Ready"
e2e_wait_for "aaaaaaaaaaaaaaaa"

e2e_keys M-e f
e2e_wait_for "Search for..."
e2e_type "hello"
e2e_keys Enter
e2e_expect_shown "0000240" " 600"
e2e_expect_screen "6161616161616161██656C6C6F616161"
e2e_expect_screen "aaaaaaaa█elloaaa"

e2e_keys F3
e2e_expect_shown "0000300" " 900"

e2e_keys M-e f
e2e_wait_for "Search for..."
e2e_type "zebra"
e2e_keys Enter
e2e_wait_for "NOT FOUND!"
e2e_keys Enter
e2e_wait_gone "NOT FOUND!"
e2e_expect_shown "0000300" " 900"

e2e_keys M-f x
e2e_expect_exit 5

# The demo script through the kana table, with " zenin " written at offset
# 200 (page 1): ze n i n.
kana="$E2E_TMP/kana"
mkdir "$kana"
cp "$src/tables/kana.tbl" "$kana/ASCII.TBL"
cp "$src/tables/demo.dat" "$kana/Temp.dat"
printf '\x20\xDB\xCD\x81\xCD\x20' | dd of="$kana/Temp.dat" bs=1 seek=200 conv=notrunc status=none
e2e_start "$kana" "$tavro"
e2e_wait_for "Ready"
e2e_keys M-e f
e2e_wait_for "Search for..."
e2e_type "zenin"
e2e_keys Enter
e2e_expect_shown "00000C0" " 201"
e2e_expect_screen "20██CD81CD20"
e2e_expect_screen " █enin "
e2e_keys M-f x
e2e_expect_exit 5
echo "PASS"
