#!/usr/bin/env bash
# Script dump and insert: dump the shipped demo, change one word with sed,
# insert it, and see the new bytes in the file and in the editor; the exit
# codes of errors in the script and of usage errors, with nothing written.
#
# Usage: script.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"
cp "$src/tables/kana.tbl" kana.tbl
cp "$src/tables/demo.dat" story.dat

"$tavro" dump -t kana.tbl --end 00 -o story.txt story.dat || e2e_fail "dump exit code $?"
"$tavro" dump -t kana.tbl --end 0x00 story.dat >stdout.txt || e2e_fail "dump to standard output"
cmp -s story.txt stdout.txt || e2e_fail "-o and standard output differ"
grep -q '^@@ 0x00000026 32 end 00$' story.txt ||
  e2e_fail "the string's header lacks its end: $(sed -n 1,20p story.txt)"
grep -q '^> kenta:<\$0A>ohayou yumi! kyou ha ii tenki da ne.$' story.txt ||
  e2e_fail "the script lacks the line to edit: $(sed -n 1,20p story.txt)"
grep -q '^# kenta:<\$0A>ohayou yumi! kyou ha ii tenki da ne.$' story.txt ||
  e2e_fail "the script lacks the original kept as a comment"

# Unchanged, the script gives the file back byte for byte, and leaves the
# file itself in place, nor a new one beside it.
inode=$(stat -c %i story.dat)
"$tavro" insert -t kana.tbl story.txt story.dat || e2e_fail "insert unchanged: exit code $?"
cmp -s story.dat "$src/tables/demo.dat" || e2e_fail "an unchanged script changed the file"
[[ $(stat -c %i story.dat) == "$inode" ]] || e2e_fail "an unchanged script wrote the file anew"

# One word: tenki (9B CD 89) becomes sora (94 C0), padded with the blank 20.
sed -i 's/^> \(.*\) tenki da ne/> \1 sora da ne/' story.txt
"$tavro" insert -t kana.tbl story.txt story.dat || e2e_fail "insert: exit code $?"
got=$(od -An -tx1 -v -j 38 -N 32 story.dat | tr -d ' \n')
want=8bcd983a0a84a8bc8220bab1212089fc8220a82081812094c020e020a32e0020
[[ $got == "$want" ]] || e2e_fail "the string's bytes: $got"
cmp -s <(head -c 38 story.dat) <(head -c 38 "$src/tables/demo.dat") ||
  e2e_fail "bytes before the string changed"
cmp -s <(tail -c +71 story.dat) <(tail -c +71 "$src/tables/demo.dat") ||
  e2e_fail "bytes after the string changed"

e2e_start "$dir" "$tavro" -t kana.tbl story.dat
e2e_wait_for "yumi! kyou ha ii sora"
e2e_keys M-f x
e2e_expect_exit

# Errors in the script: exit code 1, every failing string told, nothing written.
cp story.dat before.dat
sed -e 's/^> \(.*\) sora da ne/> \1 sorä da ne/' \
  -e 's/^> \(.*\)mukashi mukashi,/> \1mukashi mukashi mukashi mukashi,/' story.txt >bad.txt
err=$("$tavro" insert -t kana.tbl bad.txt story.dat 2>&1)
code=$?
[[ $code == 1 ]] || e2e_fail "errors in the script exit with $code, not 1: $err"
[[ $err == *"bad.txt:10: the string at 0x00000000: it takes 45 bytes, and only 37 fit"* ]] || e2e_fail "the too long string is not told: $err"
[[ $err == *"bad.txt:16:41: "*"spells \"ä\""* ]] || e2e_fail "the unknown character is not told: $err"
[[ $err == *"nothing written to story.dat: 2 errors"* ]] || e2e_fail "the summary: $err"
cmp -s story.dat before.dat || e2e_fail "a failed insert changed the file"
left=$(find . -name '.tavro-*')
[[ -z $left ]] || e2e_fail "a failed insert left a new file: $left"

# Usage and file errors: exit code 2, names escaped.
expect_code_2() {
  local err code
  err=$("$tavro" "$@" 2>&1 >/dev/null </dev/null)
  code=$?
  [[ $code == 2 ]] || e2e_fail "$* exits with $code, not 2: $err"
  [[ -n $err ]] || e2e_fail "$* says nothing on standard error"
  printf '%s' "$err"
}
expect_code_2 dump >/dev/null
expect_code_2 dump --bogus story.dat >/dev/null
expect_code_2 dump --from x story.dat >/dev/null
expect_code_2 dump --pointers 0,1,5,le,0 story.dat >/dev/null
expect_code_2 dump --from 5000 story.dat >/dev/null
expect_code_2 insert story.txt >/dev/null
expect_code_2 insert --space 10-5 story.txt story.dat >/dev/null
expect_code_2 insert -t missing.tbl story.txt story.dat >/dev/null
err=$(expect_code_2 dump $'no\033[31mfile')
[[ $err == *'no\e[31mfile'* ]] || e2e_fail "a name's control characters are not escaped: $err"
cmp -s story.dat before.dat || e2e_fail "a usage error changed the file"
echo "script: ok"
