#!/usr/bin/env bash
# make run on a machine without the build's tools stops with tools/install-deps'
# message, before CMake is reached. The tools are hidden with a PATH that holds
# only make, bash and a few fakes; the Makefile runs in a copy, so no build
# folder of the source tree is touched.
set -euo pipefail
source_dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$tmp/tree/tools" "$tmp/bin"
cp "$source_dir/Makefile" "$tmp/tree/"
cp "$source_dir/tools/install-deps" "$tmp/tree/tools/"
for tool in make bash; do
  ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
# shellcheck disable=SC2016  # expanded by the fake, not here
printf '#!/bin/sh\necho "$FAKE_UID"\n' >"$tmp/bin/id"
printf '#!/bin/sh\necho "apt-get $*" >>"%s"\nexit 1\n' "$tmp/apt-calls" >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/id" "$tmp/bin/apt-get"

fail() {
  echo "FAIL $1"
  printf '%s\n' "$out" | sed 's/^/    /'
  exit 1
}

run_make() {
  rc=0
  out=$(cd "$tmp/tree" && PATH=$tmp/bin FAKE_UID=$1 make run 2>&1) || rc=$?
  ((rc != 0)) || fail "$2: make run succeeded without cmake"
  [[ $out != *"CMake Error"* && $out != *"cmake --"* ]] || fail "$2: CMake was reached"
  [[ ! -e $tmp/tree/build ]] || fail "$2: a build folder was made"
  [[ ! -s $tmp/apt-calls ]] || fail "$2: apt-get was called"
}

run_make 1000 "as a user"
[[ $out == *$'\n  sudo apt-get install cmake g++'* ]] || fail "as a user: no install line"

rm "$tmp/bin/apt-get"
run_make 0 "without apt-get"
[[ $out == *"CMake 3.25 or newer"* && $out == *"there is no apt-get here"* ]] ||
  fail "without apt-get: the missing tools are not named"
echo "make_run_deps: ok"
