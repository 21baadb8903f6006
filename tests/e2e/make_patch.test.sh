#!/usr/bin/env bash
# File, Make patch in a real terminal: the patch offered beside the file turns
# the file, as it is on disk, into the working copy with its edit, and
# `tavro apply` of it writes that; a second patch asks before it replaces the
# first; an apply that fills the disk leaves the file as it was.
#
# Usage: make_patch.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$@"
head -c 300 /dev/zero | tr '\0' a >game.sfc
cp game.sfc original.sfc

e2e_start "$dir" "$tavro" game.sfc
e2e_wait_for "game.sfc"
e2e_click 46 5 # the text pane's first cell
e2e_keys Z
e2e_wait_for "Z█a" # the cursor marked on the next byte
e2e_keys M-f p
e2e_wait_for "Make patch..."
e2e_expect_screen "game.bps"
e2e_keys Enter
e2e_wait_for "Patch written: game.bps"
[[ -f game.bps ]] || e2e_fail "no game.bps"
cmp -s game.sfc original.sfc || e2e_fail "Make patch changed the file"

# Again: the name is taken, and No keeps the patch made first.
cp game.bps first.bps
e2e_keys M-f p
e2e_wait_for "Make patch..."
e2e_keys Enter
e2e_wait_for "game.bps exists. Replace it?"
e2e_keys n
e2e_wait_gone "Replace it?"
cmp -s game.bps first.bps || e2e_fail "No replaced the patch"

e2e_keys M-f x
e2e_wait_for "Save changes to game.sfc?"
e2e_keys n
e2e_expect_exit

"$tavro" apply -o result.sfc game.bps game.sfc || e2e_fail "apply: $?"
[[ $(head -c 3 result.sfc) == Zaa && $(stat -c %s result.sfc) == 300 ]] ||
  e2e_fail "the patch applied gives $(head -c 8 result.sfc)"

# A disk that fills while the result is written: the file stays as it was
# and nothing is left beside it (a file-size limit stands in for the disk).
head -c 300000 /dev/urandom >big.bin
{ cat big.bin; printf 'more'; } >bigger.bin
cp big.bin big.before
"$tavro" patch big.bin bigger.bin big.bps || e2e_fail "patch: $?"
(
  trap '' XFSZ
  ulimit -f 100
  "$tavro" apply big.bps big.bin 2>apply.err
)
code=$?
[[ $code == 2 ]] || e2e_fail "apply onto a full disk exits $code: $(cat apply.err)"
cmp -s big.bin big.before || e2e_fail "a failed apply changed the file"
ls -A | grep -q '^\.tavro' && e2e_fail "a failed apply left $(ls -A | grep '^\.tavro')"
echo "make patch: ok"
