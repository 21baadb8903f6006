#!/usr/bin/env bash
# Find in the window against `LC_ALL=C grep -c -F -a` for the same bytes, on
# a big warm file whose match lies at its end: the time from Enter in the
# Find box to the drawn screen, and from F3 (with the cursor on the first
# byte, so that it searches the whole file again) to the drawn screen; grep
# reading the same file in the same run, in turns. On all cores and pinned
# to one (taskset -c 0 for grep, the same CPU for the window). The tables:
#   plain    the built-in table, an ASCII word on random bytes
#   kana     tables/kana.tbl, "ttokyou jia" on random bytes (joined pairs,
#            characters of several encodings)
#   sjis     tables/sjis.tbl, あいう on random bytes
#   english  a DTE table with [LABEL] codes and a linked entry, on game text
#            made through it (bench/real_tables.py), and on random bytes
# Goals: 1.0 of grep on all cores; on one core 1.5 for tables of one
# character an entry, 3 for the DTE table.
#
# Usage: bench/window_find_vs_grep.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro); SIZE_MIB the data's size
# (default 1024); RUNS the runs of each (default 5); ONLY a table's name;
# KEEP=1 keeps the folder.
#
# The window runs on a pseudo-terminal of 80 x 25 (TERM=xterm-256color);
# the screen is drawn at the last byte it writes once the Offset label
# shows the match, before 150 ms of silence, which is not counted.
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=$(realpath "${TAVRO:-$root/build/tavro}")
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-window-find.XXXXXX")
[[ -n ${KEEP:-} ]] || trap 'rm -rf "$work"' EXIT
size=$((${SIZE_MIB:-1024} << 20))
only=${ONLY:-}

# case NAME TABLE TEXT BYTES-FILE DATA: a folder whose working copy is DATA
# with BYTES-FILE's bytes at its end.
make_case() {
  local name=$1 table=$2 text=$3 bytes=$4 data=$5
  mkdir "$work/$name"
  mv "$data" "$work/$name/Temp.dat"
  cat "$bytes" >>"$work/$name/Temp.dat"
  cp "$bytes" "$work/$name/needle"
  printf '%s' "$text" >"$work/$name/text"
  [[ -z $table ]] || cp "$table" "$work/$name/table.tbl"
}
random_data() { head -c "$size" /dev/urandom >"$1"; }

cd "$work"
if [[ -z $only || $only == plain ]]; then
  printf 'TAVRO-NEEDLE-8D2F' >plain.bytes
  random_data plain.bin
  make_case plain "" "TAVRO-NEEDLE-8D2F" plain.bytes plain.bin
fi
if [[ -z $only || $only == kana ]]; then
  printf '\xFD\x9C\x89\xFC\x82\x20\xE1\x80' >kana.bytes
  random_data kana.bin
  make_case kana "$root/tables/kana.tbl" "ttokyou jia" kana.bytes kana.bin
fi
if [[ -z $only || $only == sjis ]]; then
  # A blank first, so that no lead byte of the random bytes takes the match's first.
  printf ' \x82\xA0\x82\xA2\x82\xA4' >sjis.bytes
  random_data sjis.bin
  make_case sjis "$root/tables/sjis.tbl" "あいう" sjis.bytes sjis.bin
fi
if [[ -z $only || $only == english ]]; then
  python3 "$root/bench/real_tables.py" "$size"
  rm -f kana.text.bin ascii.text.bin
  # The text ends with the word and then the common one; the word alone
  # goes at the end of the random bytes.
  mkdir english-text
  mv english.text.bin english-text/Temp.dat
  cp english.tbl english-text/table.tbl
  cp english.bytes english-text/needle
  cp english.needle english-text/text
  random_data english.random.bin
  make_case english-random english.tbl "$(cat english.needle)" english.bytes english.random.bin
fi
cat ./*/Temp.dat >/dev/null  # warm in the page cache

python3 - "$tavro" "${RUNS:-5}" "$work" <<'EOF'
import fcntl, os, select, signal, statistics, struct, subprocess, sys, termios, time

tavro, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
QUIET = 0.150
ENV = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
CPUS = sorted(os.sched_getaffinity(0))
ONE, READER = {CPUS[0]}, {CPUS[-1]}


def launch(folder, pinned):
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    name = os.ttyname(slave)
    os.close(slave)
    argv = [tavro] + (["-t", "table.tbl"] if os.path.exists(f"{folder}/table.tbl") else [])
    here = os.getcwd()
    os.chdir(folder)
    os.sched_setaffinity(0, ONE if pinned else set(CPUS))  # the program inherits it
    pid = os.posix_spawn(argv[0], argv, ENV, setsid=True, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0),
        (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2),
        (os.POSIX_SPAWN_CLOSE, master)])
    os.sched_setaffinity(0, READER)
    os.chdir(here)
    return pid, master


def burst(fd, marker=b"", deadline=60.0):
    """Reads until marker has come and then QUIET seconds of silence; returns
    the time of the last byte and the bytes."""
    data = b""
    last = time.perf_counter()
    limit = last + deadline
    while True:
        seen = marker in data if marker else bool(data)
        wait = QUIET if seen else limit - time.perf_counter()
        if wait <= 0:
            raise SystemExit(f"no {marker!r} on the screen: {data[-300:]!r}")
        ready, _, _ = select.select([fd], [], [], wait)
        if not ready:
            if seen:
                return last, data
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            raise SystemExit(f"the window ended: {data[-300:]!r}")
        data += chunk
        last = time.perf_counter()


def timed(fd, keys, offset):
    sent = time.perf_counter()
    os.write(fd, keys)
    # The screen is drawn when the Offset label reads the match's offset (its
    # last digits are sent whatever it read before); Status shows progress
    # meanwhile.
    done, _ = burst(fd, str(offset)[-5:].encode())
    return done - sent


def window_run(folder, offset, pinned):
    pid, fd = launch(folder, pinned)
    try:
        burst(fd, b"Offset:")
        os.write(fd, b"\x1be")
        burst(fd, b"o to offset", 10)
        os.write(fd, b"f")
        burst(fd, b"Search for", 10)
        os.write(fd, open(f"{folder}/text", "rb").read())
        burst(fd)
        find = timed(fd, b"\r", offset)
        os.write(fd, b"\x1b[1;5H")  # Ctrl+Home: the first page, the cursor on byte 0
        burst(fd)
        again = timed(fd, b"\x1bOR", offset)  # F3
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(fd)
    return find, again


def grep_run(folder, pinned):
    pin = ["taskset", "-c", str(min(ONE))] if pinned else []
    start = time.perf_counter()
    out = subprocess.run(pin + ["grep", "-c", "-F", "-a", "-f", "needle", "Temp.dat"],
                         cwd=folder, env=dict(os.environ, LC_ALL="C"), capture_output=True)
    took = time.perf_counter() - start
    if out.stdout.strip() != b"1":
        raise SystemExit(f"grep counted {out.stdout!r} in {folder}")
    return took


GOALS = {"plain": 1.5, "kana": 1.5, "sjis": 1.5, "english-text": 3, "english-random": 3}
cases = [c for c in ["plain", "kana", "sjis", "english-text", "english-random"]
         if os.path.isdir(f"{work}/{c}")]
print(f"Find in the window against grep -c -F -a, {runs} runs each in turns, medians; "
      f"{len(CPUS)} cores")
for case in cases:
    folder = f"{work}/{case}"
    data = os.path.getsize(f"{folder}/Temp.dat")
    needle = os.path.getsize(f"{folder}/needle")
    offset = data - needle
    if case == "english-text":
        # The word, then the common word after it.
        with open(f"{folder}/Temp.dat", "rb") as f:
            f.seek(max(0, data - 256))
            tail = f.read()
        offset = data - 256 + tail.rindex(open(f"{folder}/needle", "rb").read())
    if case == "sjis":
        offset += 1  # the blank before the kana
    for pinned in (False, True):
        finds, agains, greps = [], [], []
        window_run(folder, offset, pinned)  # warm
        for _ in range(runs):
            find, again = window_run(folder, offset, pinned)
            finds.append(find)
            agains.append(again)
            greps.append(grep_run(folder, pinned))
        f, a, g = (statistics.median(v) for v in (finds, agains, greps))
        goal = GOALS[case] if pinned else 1.0
        where = "one core " if pinned else "all cores"
        for what, t in (("Enter", f), ("F3   ", a)):
            print(f"{case:15} {where} {what} {t * 1000:8.1f} ms  grep {g * 1000:8.1f} ms  "
                  f"ratio {t / g:5.2f}  (goal {goal}: {'met' if t / g <= goal else 'missed'})")
EOF
