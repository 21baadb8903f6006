#!/usr/bin/env bash
# Long copies in a real terminal, on tmpfs so that they take a second or two:
# `tavro FILE` shows the window at once with the copy's progress and Esc
# stops it; a signal during a start-up copy, an Open or a Save As removes the
# temporary file and leaves the working copy and the target whole.
#
# Usage: long_copy.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"

[[ -d /dev/shm && -w /dev/shm ]] || {
  echo "SKIP: no /dev/shm"
  exit 0
}
dir=$(mktemp -d /dev/shm/tavro-e2e.XXXXXX)
trap 'rm -rf "$dir"; e2e_cleanup' EXIT

# 2 GiB of data, no holes: long enough to be caught while it is copied.
yes 'A line of the big file for the long copy test.' | head -c $((2 << 30)) >"$dir/big.bin"
printf 'old working copy' >"$dir/old"

# Fails unless the folder holds no temporary file and Temp.dat is the old one.
expect_untouched() {
  compgen -G "$dir/.tavro-*" >/dev/null && e2e_fail "$1 left a temporary file: $(ls -a "$dir")"
  cmp -s "$dir/Temp.dat" "$dir/old" || e2e_fail "$1 changed Temp.dat"
}

# --- Start-up copy: the window with its progress at once, Esc stops it. ---
cp "$dir/old" "$dir/Temp.dat"
e2e_start "$dir" "$tavro" big.bin
e2e_wait_for "Copying" 5
e2e_expect_screen "Tavro 2"
e2e_keys Escape
e2e_wait_for "Copy stopped" 5
e2e_wait_for "old working copy"
e2e_expect_screen "temp.dat"
expect_untouched "Esc"
e2e_keys M-f x
[[ $(e2e_wait_exit 5) == 0 ]] || e2e_fail "Exit after Esc"

# --- A signal in the middle of the start-up copy. ---
for sig in TERM INT HUP; do
  cp "$dir/old" "$dir/Temp.dat"
  e2e_start "$dir" "$tavro" big.bin
  e2e_wait_for "Copying" 5
  e2e_signal "$sig"
  code=$(e2e_wait_exit 5)
  [[ $code != 0 ]] || e2e_fail "SIG$sig: the copy ran to its end first"
  expect_untouched "SIG$sig"
done

# --- And during Open, and during Save As (which must leave the target). ---
cp "$dir/old" "$dir/Temp.dat"
e2e_start "$dir" "$tavro"
e2e_wait_for "old working copy"
e2e_keys M-f o
e2e_wait_for "Open file..."
e2e_type "big.bin"
e2e_keys Enter
e2e_wait_for "Copying" 5
e2e_signal TERM
e2e_wait_exit 5 >/dev/null
expect_untouched "SIGTERM during Open"

cp "$dir/big.bin" "$dir/Temp.dat"
printf 'the target' >"$dir/target.bin"
e2e_start "$dir" "$tavro"
e2e_wait_for "A line of the bi"
e2e_keys M-f a
e2e_wait_for "Open file..."
e2e_type "target.bin"
e2e_keys Enter
e2e_wait_for "Replace it?"
e2e_keys y
e2e_wait_for "Copying" 5
e2e_signal HUP
e2e_wait_exit 5 >/dev/null
compgen -G "$dir/.tavro-*" >/dev/null && e2e_fail "Save As left a temporary file"
[[ $(cat "$dir/target.bin") == "the target" ]] || e2e_fail "SIGHUP during Save As changed the target"
cmp -s "$dir/Temp.dat" "$dir/big.bin" || e2e_fail "SIGHUP during Save As changed Temp.dat"
echo "PASS"
