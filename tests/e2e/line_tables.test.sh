#!/usr/bin/env bash
# Tables in the line format: a table with an error refused with its line
# number (on the command line and by Set Translation table, which keeps the
# table in use), and a Shift-JIS file shown through the shipped table.
#
# Usage: line_tables.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

printf '# broken\n41=A\n42=B\nnot hex=C\n' >bad.tbl
err=$("$tavro" -t bad.tbl 2>&1 </dev/null)
code=$?
[[ $code == 2 ]] || e2e_fail "-t bad.tbl exits with $code, not 2"
[[ $err == "tavro: bad.tbl line 4: key is not hexadecimal" ]] || e2e_fail "-t bad.tbl: $err"

# Set Translation table with the broken table: the message names the line,
# and the table in use stays.
cp "$src/tables/kana.tbl" ASCII.TBL
cp "$src/tables/demo.dat" Temp.dat
e2e_start "$dir" "$tavro"
e2e_wait_for "mukashi mukashi"
e2e_keys M-t s
e2e_wait_for "Open ASCII file..."
e2e_type bad.tbl
e2e_keys Enter
e2e_wait_for "bad.tbl line 4: key is not hexadecimal"
e2e_keys Enter
e2e_wait_gone "key is not hexadecimal"
e2e_expect_screen "mukashi mukashi"

# A line-format table with keys of two bytes: the page shows its tokens.
printf '@pairs\nB288=<mu>\n9120=<ka>\n' >pairs.tbl
e2e_keys M-t s
e2e_wait_for "Open ASCII file..."
e2e_type pairs.tbl
e2e_keys Enter
e2e_wait_for "<mu><ka>"
e2e_keys M-f x
e2e_expect_exit

# A Shift-JIS file through the shipped table: the kana and kanji reach the
# terminal in UTF-8, two cells each, the half-width katakana in one.
# こんにちは、世界！ then ｱｲｳ and ABC.
printf '\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd\x81\x41\x90\xa2\x8a\x45\x81\x49\xb1\xb2\xb3ABC' >hello.dat
cp "$src/tables/sjis.tbl" sjis.tbl
e2e_start "$dir" "$tavro" -t sjis.tbl hello.dat
# Row 0 holds the first 16 bytes, row 1 starts with ！.
e2e_wait_for "こんにちは、世界                │"
e2e_expect_screen "82B182F182C982BF82CD814190A28A45││こんにちは、世界 "
e2e_expect_screen "8149B1B2B34142430000000000000000││！ｱｲｳABC                        │"
e2e_keys M-f x
e2e_expect_exit
echo "line tables: ok"
