#!/usr/bin/env bash
# tools/check-deps passes the real tree and fails a copy of it with an
# upward include, with a cycle, and with a folder in no layer.
#
# Usage: check_deps.test.sh SOURCE_DIR
set -u
src=$(realpath "$1")
check="$src/tools/check-deps"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check_deps: $*" >&2
  exit 1
}

out=$("$check" "$src/src") || fail "the source tree fails: $out"
[[ $out == *"app -> editor"* ]] || fail "the graph lacks app -> editor: $out"

# Each case: a fresh copy of src/, one change, and the text the failure names.
expect_failure() {
  local what=$1 needle=$2 err
  err=$("$check" "$work/src" 2>&1 >/dev/null) && fail "$what passes"
  [[ $err == *"$needle"* ]] || fail "$what: $err"
}
fresh() {
  rm -rf "$work/src"
  cp -r "$src/src" "$work/src"
}

fresh
echo '#include "app/window.h"' >>"$work/src/view/pair_text.cpp"
expect_failure "view including app" "upward arrow view -> app"

fresh
echo '#include "editor/state.h"' >>"$work/src/base/text.cpp"
expect_failure "base including editor" "include cycle"

fresh
echo '#include "patch/patch.h"' >>"$work/src/view/pair_text.cpp"
expect_failure "view including patch" "sideways arrow view -> patch"

fresh
mkdir "$work/src/extra"
echo '#include "base/text.h"' >"$work/src/extra/a.cpp"
expect_failure "a folder in no layer" "extra/ is in no layer"

echo "check-deps: ok"
