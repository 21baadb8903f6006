#!/usr/bin/env bash
# "-" is standard input for what a command only reads (a SCRIPT, a PATCH, the
# FILE of find, relative, pointers, dump and tiles), through a pipe and through a
# file the shell opened; never a file that is written back, and never twice.
set -uo pipefail
tavro=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
fail() {
  echo "standard input: $*" >&2
  exit 1
}

printf 'hello\0world\0' >story.dat
printf 'hellO\0world\0' >other.dat

out=$(cat story.dat | "$tavro" find world -) || fail "find - exits with $?"
[[ $out == "(standard input):0x6" ]] || fail "find - prints: $out"
out=$("$tavro" find world story.dat - <story.dat) || fail "find FILE - exits with $?"
[[ $out == $'story.dat:0x6\n(standard input):0x6' ]] || fail "find FILE - prints: $out"
out=$(cat story.dat | "$tavro" relative HELLO -) || fail "relative - exits with $?"
[[ $out == "(standard input):0x0 A=61" ]] || fail "relative - prints: $out"
"$tavro" dump --end 00 -o from-file.txt story.dat || fail "dump FILE exits with $?"
cat story.dat | "$tavro" dump --end 00 - >from-pipe.txt || fail "dump - exits with $?"
grep -q '^> world$' from-pipe.txt || fail "dump - wrote: $(cat from-pipe.txt)"
cat story.dat | "$tavro" pointers --end 00 - >/dev/null 2>&1
[[ $? == 1 ]] || fail "pointers - does not read the pipe"

"$tavro" tiles --from 2 -o from-file.png story.dat || fail "tiles FILE exits with $?"
cat story.dat | "$tavro" tiles --from 2 -o - - >from-pipe.png || fail "tiles - exits with $?"
cmp -s from-file.png from-pipe.png || fail "tiles - drew another picture"

# A SCRIPT from a pipe goes in as the file would.
sed 's/^> hello$/> HELLO/' from-file.txt | "$tavro" insert - story.dat || fail "insert - exits with $?"
[[ $(head -c 5 story.dat) == HELLO ]] || fail "insert - wrote: $(od -c story.dat)"

# A PATCH from a pipe, its result on standard output.
"$tavro" patch other.dat story.dat fix.ips || fail "patch exits with $?"
cat fix.ips | "$tavro" apply -o - - other.dat >fixed.dat || fail "apply - exits with $?"
cmp -s fixed.dat story.dat || fail "apply - wrote other bytes"

# FILE to be written back, and standard input twice: one line each, exit 2.
expect() {
  local want=$1 err code
  shift
  err=$("$tavro" "$@" 2>&1 >/dev/null <story.dat)
  code=$?
  [[ $code == 2 ]] || fail "$* exits with $code"
  [[ $err == "$want" ]] || fail "$*: $err"
}
expect "tavro insert: - (standard input) cannot be written back; name the file (./- for one named -) (tavro insert --help)" \
  insert from-file.txt -
expect "tavro apply: - (standard input) cannot be written back; name the file (./- for one named -) (tavro apply --help)" \
  apply fix.ips -
expect "tavro tiles: --from 12 is not before the end of (standard input) (12 bytes) (tavro tiles --help)" \
  tiles --from 12 -o out.png -
expect "tavro find: - (standard input) can be given once only (tavro find --help)" find x - -
cmp -s fixed.dat story.dat || fail "a refused command changed story.dat"
echo "standard input: ok"
