#!/usr/bin/env bash
# Names beyond code page 437 in a real terminal, with no UTF-8 locale in the
# program's environment: File, Open "かな.bin" copies that very file in, the
# box and the Filename label show the name in its own characters, and Save
# writes back to it.
#
# Usage: unicode.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@" # LC_ALL for this script and tmux; the program gets C below

text_x=46 top=5 filename_row=18

wait_bytes() {
  local deadline=$((SECONDS + 5))
  until [[ $(od -An -c -N "${#2}" "$1" | tr -d ' ') == "$2" ]]; do
    ((SECONDS <= deadline)) || e2e_fail "$1 does not start with $2"
    sleep 0.05
  done
}

dir="$E2E_TMP/kana"
mkdir "$dir"
printf 'kana file, first line.\n' >"$dir/Temp.dat"
printf 'The kana file.\n' >"$dir/かな.bin"

e2e_start "$dir" env -u LC_ALL -u LC_CTYPE -u LANG "$tavro"
e2e_wait_for "kana file, first"

e2e_keys M-f o
e2e_wait_for "Open file..."
e2e_type "かな.bin"
e2e_wait_for "かな.bin"
e2e_keys Enter
e2e_wait_for "he kana file." # the cursor marked on the first byte
cmp -s "$dir/Temp.dat" "$dir/かな.bin" || e2e_fail "Open did not copy かな.bin onto Temp.dat"
# Two cells for each kana: the Status label after it keeps its column.
row=$(e2e_row $filename_row)
[[ $row == "║Editting    かな.bin                        Ready "* ]] || e2e_fail "Filename row: '$row'"

# "T" becomes "t" from the text pane, then Save writes it back to かな.bin.
e2e_click $text_x $top
e2e_type "t"
e2e_wait_for "t█e kana file."
e2e_keys M-f s
wait_bytes "$dir/かな.bin" "the"
# The record of unsaved edits goes just after the save's rename.
deadline=$((SECONDS + 5))
until [[ $(ls "$dir" | sort | tr '\n' ' ') == "Temp.dat かな.bin " ]]; do
  ((SECONDS <= deadline)) || e2e_fail "files: $(ls "$dir")"
  sleep 0.05
done

e2e_keys M-f x
e2e_expect_exit 5
echo "PASS"
