#!/usr/bin/env bash
# cmake --install puts the program, its manual page and the tables in place.
set -euo pipefail
binary=$1
build_dir=$(dirname "$binary")
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in bin/tavro share/man/man1/tavro.1 share/tavro/tables/ASCII.TBL share/tavro/tables/kana.tbl; do
  [[ -f $prefix/$f ]] || { echo "missing after install: $f"; exit 1; }
done
[[ -x $prefix/bin/tavro ]] || { echo "bin/tavro is not executable"; exit 1; }
"$prefix/bin/tavro" --version | grep -q '^tavro ' || { echo "installed tavro does not run"; exit 1; }
if command -v man >/dev/null && ! man -l "$prefix/share/man/man1/tavro.1" 2>/dev/null | grep -q 'Alt+G'; then
  echo "manual page does not render"
  exit 1
fi
echo "install: ok"
