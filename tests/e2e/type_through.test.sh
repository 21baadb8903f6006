#!/usr/bin/env bash
# Type through table in a real terminal: Translation, Type through table gets
# its check mark, a word typed in the text pane shows there and its bytes, as
# kana.tbl spells it, are in Temp.dat.
#
# Usage: type_through.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

cp "$src/tables/kana.tbl" "$dir/ASCII.TBL"
head -c 192 /dev/zero | tr '\0' ' ' >"$dir/Temp.dat"

text_x=46 top=5

e2e_start "$dir" "$tavro"
e2e_wait_for "Ready"
e2e_keys M-t
e2e_wait_for " Type through table"
e2e_keys t
e2e_keys M-t
e2e_wait_for "√Type through table"
e2e_keys Escape
e2e_wait_gone "√Type through table"

e2e_click "$text_x" "$top"
e2e_type "ky"
e2e_wait_for "ky    "
e2e_type "oto"
e2e_wait_for "kyoto  "
row=$(e2e_row "$top")
[[ ${row:text_x:6} == "kyoto " ]] || e2e_fail "the text pane's first row is '${row:text_x:6}'"

# ki, small yo (a joined pair), to.
bytes=$(od -An -tx1 -N4 "$dir/Temp.dat" | tr -d ' \n')
[[ $bytes == 89fc9c20 ]] || e2e_fail "Temp.dat begins with $bytes"

e2e_keys M-f x
e2e_wait_for "Save changes to temp.dat?"
e2e_keys n
e2e_expect_exit 5
echo "PASS"
