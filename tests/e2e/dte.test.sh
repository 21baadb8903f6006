#!/usr/bin/env bash
# The README's dictionary round, its commands run as printed: the script
# that does not fit through the table fits through the table dte makes, the
# dictionary's bytes read back as the entries dte lists, and the strings
# insert then wrote read back as the translation.
#
# Usage: dte.test.sh TAVRO SOURCE_DIR
set -u
source "$2/tests/e2e/lib.sh"
e2e_begin "$1" "$2"
mkdir bin
# Each tavro the README runs, its exit code kept.
cat >bin/tavro <<WRAP
#!/usr/bin/env bash
"$tavro" "\$@" >>"$dir/out.txt"
code=\$?
echo \$code >>"$dir/codes.txt"
exit \$code
WRAP
chmod +x bin/tavro
ln -s "$src/tables" tables

# The block from its first command to "# fits now", as the README prints it.
sed -n '/^    cp tables\/hiragana.tbl tables\/demo.dat .$/,/# fits now$/p' "$src/README.md" |
  sed 's/^    //' >round.sh
[[ $(wc -l <round.sh) -ge 6 ]] || e2e_fail "the README's dte round is not found: $(cat round.sh)"
PATH="$dir/bin:$PATH" bash round.sh 2>err.txt
codes=$(tr '\n' ' ' <codes.txt)
[[ $codes == "0 1 0 0 " ]] || e2e_fail "dump, insert, dte, insert exit with $codes: $(cat err.txt)"
[[ $(cat err.txt) == *"19 errors"* ]] || e2e_fail "the first insert: $(cat err.txt)"

# The listed entries are in the dictionary at their offsets, each ended by 00
# (the table's first end code).
grep -q $'^01=Kenta:\tsaves ' out.txt || e2e_fail "the list: $(cat out.txt)"
last=""
while IFS=$'\t' read -r entry saves so_far at; do
  text=${entry#*=}
  offset=$((${at#at }))
  got=$(dd if=dictionary.bin bs=1 skip="$offset" count=$(($(printf %s "$text" | wc -c) + 1)) 2>/dev/null | od -An -tx1 | tr -d ' \n')
  want=$(printf %s "$text" | od -An -tx1 | tr -d ' \n')
  # Through hiragana.tbl ASCII stands for itself.
  if [[ $text =~ ^[\ -~]+$ ]]; then
    [[ $got == "${want}00" ]] || e2e_fail "$entry at $offset: $got, not ${want}00"
  fi
  last=$so_far
done < <(grep -E '^[0-9A-F]{2}=' out.txt)
[[ $last == "so far 319" ]] || e2e_fail "the running total ends at '$last'"

# The file now reads as the translation through the new table.
"$tavro" dump -t story-dte.tbl -o again.txt demo.dat || e2e_fail "dump again: exit code $?"
grep -q '^> Kenta:$' again.txt || e2e_fail "Kenta is not in the file: $(sed -n 1,30p again.txt)"
grep -q '^> Mr. Dragon ' again.txt || e2e_fail "Mr. Dragon is not in the file"
