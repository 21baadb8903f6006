#!/usr/bin/env bash
# A file of two tables, kana and kanji, switched by the text itself, in a
# real terminal: the kanji show where the switches put them, also on a page
# that begins inside a run of kanji; Find finds a word across a switch; and
# dump then insert give the file back.
#
# Usage: switch_tables.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

# Kana in the first table; F0 reads one token through kanji, F2 kanji until
# a byte they lack.
cat >two.tbl <<'EOF'
(8000h)Opening
20= 
41=あ
42=い
/00
!F0=kanji,1
!F2=kanji,0
@kanji
41=山
42=川
EOF
# Page 0: あい, then 山 after F0, then spaces to the page's end, where F2
# begins a run of 山川 that goes on into page 1.
{
  printf 'AB\xf0A'
  head -c 184 /dev/zero | tr '\0' ' '
  printf '\xf2ABAB'
  printf 'ABAB\x00'
  head -c 60 /dev/zero | tr '\0' ' '
} >story.dat
e2e_start "$dir" "$tavro" -t two.tbl story.dat
e2e_wait_for "1 bookmark line"
e2e_keys Enter
e2e_wait_for "あい山"
e2e_keys PageDown
e2e_wait_for "山川山川"
e2e_row 5 | grep -q 'あい' && e2e_fail "page 1 reads the kanji run through the kana table: $(e2e_row 5)"
# Find, from the page shown: back on page 0, い then 山 across the switch.
e2e_keys PageUp
e2e_keys M-e f
e2e_wait_for "Search for..."
e2e_type "い山"
e2e_keys Enter
e2e_wait_for "Offset:  1 "
e2e_keys M-f x
e2e_expect_exit

# Dump and insert through the switches: the unchanged script gives the file
# back, and an edited kanji is written with the switch it needs.
cp story.dat before.dat
"$tavro" dump -t two.tbl -o story.txt story.dat 2>/dev/null || e2e_fail "dump: $?"
grep -q '^> あい山' story.txt || e2e_fail "the script lacks the kanji: $(sed -n 1,20p story.txt)"
"$tavro" insert -t two.tbl story.txt story.dat 2>/dev/null || e2e_fail "insert: $?"
cmp -s story.dat before.dat || e2e_fail "an unchanged script changed the file"
sed -i 's/^> あい山/> 川いあ/' story.txt
"$tavro" insert -t two.tbl story.txt story.dat 2>/dev/null || e2e_fail "insert of the edit: $?"
# 川 through F0, then い あ back in the kana table.
[[ $(head -c 4 story.dat | od -An -tx1 | tr -d ' \n') == f0424241 ]] ||
  e2e_fail "the edit's bytes: $(head -c 4 story.dat | od -An -tx1)"

# Switch keys read as bytes keep every byte: F0 switches, F0 is a byte of
# kanji, F0 switches again, DF is a byte of kanji. The script shows all four,
# and --encode-all writes them back as they were, exit 0.
printf '\xf0\xf0\xf0\xdf\x00' >keys.dat
cp keys.dat keys.before
"$tavro" dump -t two.tbl -o keys.txt keys.dat 2>/dev/null || e2e_fail "dump of the keys: $?"
grep -qx '> <$F0><$F0><$F0><$DF>' keys.txt || e2e_fail "the keys' script: $(grep '^>' keys.txt)"
"$tavro" insert -t two.tbl --encode-all keys.txt keys.dat 2>/dev/null ||
  e2e_fail "insert --encode-all of the keys: $?"
cmp -s keys.dat keys.before || e2e_fail "the keys' bytes: $(od -An -tx1 keys.dat)"
echo "switch tables: ok"
