#!/usr/bin/env bash
# The command-line tools write files as the window does: a device, a pipe or
# standard output directly, a regular file by a new one renamed over it; a
# signal leaves no new file behind; a write in place that is killed half way
# is taken back by the next tool that meets the file; names with line ends
# and escapes survive a round trip.
#
# Usage: cli_safety.test.sh TAVRO SOURCE_DIR
set -u
export LC_ALL=C.UTF-8
tavro=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d "${E2E_TMP:-${TMPDIR:-/tmp}}/tavro-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# Journals of writes in place go here, not among the user's.
export XDG_STATE_HOME="$work/.state"
journals="$XDG_STATE_HOME/tavro/journals"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
no_temporaries() {
  local left
  left=$(find . -name '.tavro-*' | head -n 3)
  [[ -z $left ]] || fail "$1: a temporary file is left: $left"
}

cp "$src/tables/kana.tbl" ASCII.TBL
cp "$src/tables/demo.dat" story.dat

# --- Devices, pipes, standard output, links.
"$tavro" dump --end 00 -o story.txt story.dat || fail "dump -o: $?"
"$tavro" dump --end 00 -o - story.dat | cmp -s - story.txt || fail "-o - is not standard output"
"$tavro" dump --end 00 -o /dev/null story.dat || fail "dump -o /dev/null: $?"
[[ -c /dev/null ]] || fail "/dev/null is no longer a device"
mkfifo pipe
cat pipe >from-pipe.txt &
reader=$!
"$tavro" dump --end 00 -o pipe story.dat || fail "dump into a pipe: $?"
wait "$reader"
[[ -p pipe ]] || fail "the pipe was replaced"
cmp -s from-pipe.txt story.txt || fail "the pipe did not get the script"
if [[ $(id -u) == 0 ]] && mknod null c 1 3 2>/dev/null; then
  "$tavro" dump --end 00 -o null story.dat || fail "dump into a device: $?"
  [[ -c null ]] || fail "the device was replaced by a file"
else
  echo "cli_safety: no device node of our own (needs root): checked /dev/null only"
fi
ln -s made.txt dangling
"$tavro" dump --end 00 -o dangling story.dat || fail "dump through a dangling link: $?"
[[ -L dangling && -f made.txt ]] || fail "the link was not followed"
no_temporaries "devices"

# --- Overlapping free space is refused, and nothing is written.
cp story.dat before.dat
err=$("$tavro" insert --space 0x80-0xB0 --space 0x90-0xE0 story.txt story.dat 2>&1)
code=$?
[[ $code == 2 && $err == *"--space 0x80-0xB0 and --space 0x90-0xE0 overlap"* ]] ||
  fail "overlapping --space: $code $err"
cmp -s story.dat before.dat || fail "overlapping --space wrote the file"

# --- Names with a line end and an escape go through dump and insert.
name=$'two\nlines \e]0;x\a.dat'
cp story.dat "$name"
"$tavro" dump --end 00 -o names.txt "$name" || fail "dump of a hostile name: $?"
[[ $(sed -n 1p names.txt) == '# Tavro script of "two\nlines \e]0;x\x07.dat" through the table "ASCII.TBL".' ]] ||
  fail "the first line: $(sed -n 1p names.txt | od -c | head -3)"
"$tavro" insert names.txt "$name" || fail "insert after a hostile name: $?"
cmp -s "$name" story.dat || fail "the unchanged script changed the file"

# --- A signal in the middle of a long dump or insert leaves nothing behind.
head -c $((256 << 10)) /dev/urandom >big.dat
"$tavro" dump --end 00 -o big.txt big.dat || fail "dump of big.dat: $?"
# The last byte 10 of each text line becomes an 11: changes all through the
# file, each string as long as it was.
sed 's/^> \(.*\)<\$10>/> \1<$11>/' big.txt >changed.txt
cmp -s big.txt changed.txt && fail "the change changed nothing"
# What a run that the signal came too late for leaves: the whole result.
cp big.dat whole.dat
"$tavro" insert changed.txt whole.dat || fail "the insert itself fails"
for command in dump insert; do
  killed=0
  for delay in 0.02 0.05 0.1 0.2 0.4 0.8; do
    cp big.dat work.dat
    if [[ $command == dump ]]; then
      "$tavro" dump --end 00 -o out.txt work.dat &
    else
      "$tavro" insert changed.txt work.dat &
    fi
    pid=$!
    sleep "$delay"
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    code=$?
    no_temporaries "SIGTERM to $command after ${delay}s"
    if ((code == 143)); then
      killed=1
      # A signal between the rename and the exit finds the work done: all
      # old or all new, never anything between.
      cmp -s work.dat big.dat || cmp -s work.dat whole.dat ||
        fail "SIGTERM to $command left the file half-written"
      [[ $command != dump || ! -e out.txt ]] || cmp -s out.txt big.txt ||
        fail "SIGTERM to dump left a half-written out.txt"
      break
    fi
    rm -f out.txt
  done
  ((killed)) || echo "cli_safety: $command always ended before the signal came"
done

# --- Insert into a file with a second hard link writes in place, under a
# journal: killed in the middle, the next command puts the old bytes back,
# through whichever name it is given. Here an insert through the other
# link, which must see the journal; a dump after it must then leave the
# completed insert alone. The write comes last, and is short: the kills land
# near the insert's end. (Unit tests kill a write in place at each of its
# steps.)
cp big.dat timed.dat
start=$(date +%s%N)
"$tavro" insert changed.txt timed.dat || fail "the insert itself fails"
took_ms=$((($(date +%s%N) - start) / 1000000))
# The same script inserted into a file that holds it already need not give
# the same bytes again: what the insert through the other link gives when
# the killed one had ended.
cp timed.dat twice.dat
"$tavro" insert changed.txt twice.dat || fail "the second insert itself fails"
recovered=0
for eighth in 7 8 9; do
  cp big.dat linked.dat
  ln -f linked.dat other-name.dat
  "$tavro" insert changed.txt linked.dat &
  pid=$!
  ms=$((took_ms * eighth / 8))
  sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  "$tavro" insert changed.txt other-name.dat 2>note.txt || fail "insert after a killed insert: $?"
  [[ -s note.txt ]] && ((recovered += 1))
  [[ -z $(ls -A "$journals" 2>/dev/null) ]] || fail "a journal is left after the insert"
  cmp -s linked.dat timed.dat || cmp -s linked.dat twice.dat ||
    fail "the insert through the other link is not whole"
  cp linked.dat inserted.dat
  "$tavro" dump --end 00 -o /dev/null linked.dat 2>note.txt || fail "dump after the insert: $?"
  [[ ! -s note.txt ]] || fail "the dump found a journal: $(cat note.txt)"
  cmp -s linked.dat inserted.dat || fail "the dump undid the completed insert"
  cmp -s other-name.dat linked.dat || fail "the other name differs"
done
no_temporaries "journal"
echo "cli_safety: $recovered of 3 killed inserts were made whole from their journal"
echo "cli_safety: ok"
