#!/usr/bin/env bash
# The command line: --help, --version, unknown options, --table with a good
# and a broken table, and FILE.
#
# Usage: command_line.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

out=$("$tavro" --help) || e2e_fail "--help exit code $?"
[[ $out == Usage:* ]] || e2e_fail "--help prints: $out"
out=$("$tavro" --version) || e2e_fail "--version exit code $?"
[[ $out == "tavro "* ]] || e2e_fail "--version prints: $out"

# Errors go to standard error with exit code 2, before the screen is touched.
expect_usage_error() {
  local err code
  err=$("$tavro" "$@" 2>&1 >/dev/null </dev/null)
  code=$?
  [[ $code == 2 ]] || e2e_fail "$* exits with $code, not 2"
  [[ -n $err ]] || e2e_fail "$* says nothing on standard error"
}
expect_usage_error --bogus
expect_usage_error -t
expect_usage_error -t missing.tbl
# A wrong command line is answered in one line that points to --help.
err=$("$tavro" --bogus 2>&1 >/dev/null </dev/null)
[[ $err == "tavro: unknown option '--bogus' (tavro --help)" ]] || e2e_fail "--bogus told as: $err"
err=$("$tavro" dump --bogus 2>&1 >/dev/null </dev/null)
[[ $err == "tavro dump: unknown option '--bogus' (tavro dump --help)" ]] || e2e_fail "dump --bogus: $err"
# A typo of a command is no file to open: nothing starts, no working copy.
for args in "fnd" "fnd x" "fnd -c x"; do
  err=$("$tavro" $args 2>&1 >/dev/null </dev/null)
  [[ $? == 2 && $err == *"did you mean 'find'?"* ]] || e2e_fail "tavro $args: $err"
  [[ ! -e Temp.dat ]] || e2e_fail "tavro $args left a working copy"
done
err=$("$tavro" a.dat b.dat 2>&1 >/dev/null </dev/null)
[[ $? == 2 && $err == "tavro: only one FILE can be opened (tavro --help)" ]] || e2e_fail "two FILEs: $err"
# An argument's control characters reach the terminal escaped.
err=$("$tavro" $'--\e]0;title\a' 2>&1 >/dev/null </dev/null)
[[ $err == *"'--\e]0;title\x07'"* && $err != *$'\e'* ]] || e2e_fail "unknown option told as: $err"
printf 'ka\r\nki\r\n' >short.tbl
err=$("$tavro" --table short.tbl 2>&1 </dev/null)
[[ $? == 2 && $err == *"Input past end of file"* ]] || e2e_fail "--table short.tbl: $err"
[[ ! -e Temp.dat ]] || e2e_fail "a bad table must stop the program before it opens the working copy"
mkdir adir
err=$("$tavro" -t adir 2>&1 </dev/null)
[[ $? == 2 && $err == *"adir is a directory, not a regular file"* ]] || e2e_fail "-t adir: $err"

# A good table and a FILE: the file is copied onto the working copy and shown
# through the table.
cp "$src/tables/kana.tbl" story.tbl
cp "$src/tables/demo.dat" "script.dat"
e2e_start "$dir" "$tavro" -t story.tbl script.dat
e2e_wait_for "mukashi mukashi"
[[ $(e2e_row 18) == *"script.dat"* ]] || e2e_fail "the file name label: $(e2e_row 18)"
[[ $(e2e_row 19) == *"ASCII Table story.tbl"* ]] || e2e_fail "the table label: $(e2e_row 19)"
cmp -s script.dat Temp.dat || e2e_fail "the working copy is not a copy of the file"
e2e_keys M-f x
e2e_expect_exit
echo "command line: ok"
