#!/usr/bin/env bash
# make install puts the program, its manual page, the tables and the shell
# completions under PREFIX (staged under DESTDIR), the installed program finds
# the installed tables, and make uninstall takes every file away again.
set -euo pipefail
source_dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
stage=$tmp/stage
root=$stage/usr

make -s -C "$source_dir" install PREFIX=/usr DESTDIR="$stage" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; echo "make install failed"; exit 1; }
for f in bin/tavro share/man/man1/tavro.1 share/tavro/tables/ASCII.TBL share/tavro/tables/kana.tbl \
  share/bash-completion/completions/tavro share/zsh/site-functions/_tavro; do
  [[ -f $root/$f ]] || { echo "missing after install: $f"; exit 1; }
done
[[ -x $root/bin/tavro ]] || { echo "bin/tavro is not executable"; exit 1; }
"$root/bin/tavro" --version | grep -q '^tavro ' || { echo "installed tavro does not run"; exit 1; }
if command -v man >/dev/null && ! man -l "$root/share/man/man1/tavro.1" 2>/dev/null | grep -q 'Alt+G'; then
  echo "manual page does not render"
  exit 1
fi

# -t NAME: the folder the command runs in first, then the installed tables.
mkdir "$tmp/work"
cd "$tmp/work"
printf '\x00\x01' >data.bin
rc=0
"$root/bin/tavro" find -t kana.tbl -c x data.bin >/dev/null 2>"$tmp/err" || rc=$?
[[ $rc == 1 ]] || { cat "$tmp/err"; echo "-t kana.tbl did not find the installed table (exit $rc)"; exit 1; }
printf 'FF=Z\n' >kana.tbl
printf '\xff' >z.bin
out=$("$root/bin/tavro" find -t kana.tbl Z z.bin) || { echo "a table here was not preferred"; exit 1; }
[[ $out == "z.bin:0x0" ]] || { echo "a table here was not preferred: $out"; exit 1; }
rc=0
"$root/bin/tavro" find -t nothing.tbl x data.bin 2>"$tmp/err" || rc=$?
[[ $rc == 2 ]] && grep -q 'nothing.tbl' "$tmp/err" || { echo "a missing table was not told as typed"; exit 1; }

# The bash completion offers subcommands and a subcommand's options, read from
# the installed program's help.
complete_words() {
  PATH=$root/bin:$PATH bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tavro
    printf "%s\n" "${COMPREPLY[@]}"' _ "$root/share/bash-completion/completions/tavro" "$@"
}
[[ $(complete_words tavro pa) == patch ]] || { echo "bash: tavro pa<Tab>: $(complete_words tavro pa)"; exit 1; }
[[ $(complete_words tavro insert --enc) == --encode-all ]] ||
  { echo "bash: tavro insert --enc<Tab>: $(complete_words tavro insert --enc)"; exit 1; }
[[ $(complete_words tavro -t kana.tbl find --co) == --count ]] ||
  { echo "bash: tavro -t kana.tbl find --co<Tab>"; exit 1; }
if command -v zsh >/dev/null; then
  zsh -n "$root/share/zsh/site-functions/_tavro" || { echo "zsh completion does not parse"; exit 1; }
fi

make -s -C "$source_dir" uninstall PREFIX=/usr DESTDIR="$stage" >"$tmp/log" 2>&1 ||
  { cat "$tmp/log"; echo "make uninstall failed"; exit 1; }
left=$(find "$stage" -type f)
[[ -z $left ]] || { echo "left after uninstall: $left"; exit 1; }
[[ ! -e $root/share/tavro ]] || { echo "share/tavro left after uninstall"; exit 1; }
echo "install: ok"
