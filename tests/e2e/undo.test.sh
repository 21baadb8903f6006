#!/usr/bin/env bash
# Hex digits and undo in a real terminal: Edit, Hex digits takes "4142" as
# the bytes AB in Temp.dat, Alt+U brings the old bytes back and Alt+R the
# new ones, and Exit after undoing everything asks nothing.
#
# Usage: undo.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

head -c 400 /dev/zero | tr '\0' a >"$dir/Temp.dat"
hex_x=12 top=5

# Waits until Temp.dat holds TEXT at its start: expect_start TEXT
expect_start() {
  local deadline=$((SECONDS + 5)) got
  while :; do
    got=$(head -c "${#1}" "$dir/Temp.dat")
    [[ $got == "$1" ]] && return 0
    ((SECONDS <= deadline)) || e2e_fail "Temp.dat starts with '$got', not '$1'"
    sleep 0.05
  done
}

e2e_start "$dir" "$tavro"
e2e_wait_for "Ready"
e2e_keys M-e
e2e_wait_for "Hex digits"
e2e_expect_screen " Hex digits"
e2e_keys h
e2e_wait_gone "Hex digits"
e2e_keys M-e
e2e_wait_for "√Hex digits"
e2e_keys Escape
e2e_wait_gone "√Hex digits"

e2e_click "$hex_x" "$top"
e2e_type "4"
e2e_wait_for "4█"
e2e_type "142"
e2e_wait_for "4142██6161"
expect_start "ABaa"
[[ $(stat -c %s "$dir/Temp.dat") == 400 ]] || e2e_fail "the length changed"

e2e_keys M-u
e2e_wait_for "Undone"
expect_start "aaaa"
e2e_wait_for "██616161"
e2e_keys M-r
e2e_wait_for "Redone"
expect_start "ABaa"
e2e_keys M-u
expect_start "aaaa"

e2e_keys M-f
e2e_wait_for "Exit"
e2e_keys x
[[ $(e2e_wait_exit) == 0 ]] || e2e_fail "Exit asked or failed"
echo "undo: ok"
