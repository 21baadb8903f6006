#!/usr/bin/env bash
# Time from launch to the first frame in a terminal, ours beside hexedit on
# the same file, with a 1 KiB working copy and a sparse 8 GiB one; peak
# memory of each run; and the time of paging to the last page and back.
#
# Goal: peak memory at most hexedit's + 512 KiB.
#
# Usage: bench/startup.sh [TAVRO] [RUNS]
#   TAVRO defaults to build/tavro; RUNS (default 30) launches per case.
#
# Each run starts the program (posix_spawn, as a shell's vfork and exec) on a
# pseudo-terminal of 80 x 25 cells (TERM=xterm-256color), pinned to one CPU,
# and reads what it writes there from another. The first frame is complete
# at the last byte of the first burst of output that holds a text of the
# frame's last rows ("Offset:" for ours, hexedit's status line); the burst
# ends when nothing more comes for 30 ms, and that wait is not counted.
#
# The reader polls the terminal without sleeping (READER=poll, the default):
# a reader asleep in select wakes tens of microseconds after the last byte
# on a VM, later for a program that writes its frame at once than for one
# that writes it in many pieces, which is neither program's work.
# READER=sleep reads as a terminal emulator does, asleep between reads.
# Peak memory is the program's VmHWM at its end, and where it lies is read
# from /proc/PID/smaps (each file mapped, the heap, the stack and anonymous
# memory) in each program's last run; the frame's bytes are all
# the program wrote up to it. Paging is timed
# from the key to the last byte of the screen's answer: ours with Tab three
# times to focus the scroll bar, then End and Home; hexedit with > and <.
#
# hexedit (Debian's package) is installed with apt-get when it is missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tavro=$(realpath "${1:-$here/../build/tavro}")
runs=${2:-30}
[[ -x $tavro ]] || { echo "no program at $tavro (make build first)" >&2; exit 1; }

if ! command -v hexedit >/dev/null; then
  echo "hexedit is missing: installing Debian's package hexedit with apt-get" >&2
  apt-get install -y hexedit >/dev/null 2>&1 ||
    { apt-get update >/dev/null && apt-get install -y hexedit >/dev/null; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/small" "$work/huge"
head -c 1024 /dev/urandom >"$work/small/Temp.dat"
truncate -s 8G "$work/huge/Temp.dat"

python3 - "$tavro" "$(command -v hexedit)" "$runs" "$work" <<'EOF'
import fcntl, os, select, signal, statistics, struct, sys, termios, time

tavro, hexedit, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
QUIET = 0.030


POLL = os.environ.get("READER", "poll") == "poll"
CPUS = sorted(os.sched_getaffinity(0))
PROGRAM_CPU, READER_CPU = {CPUS[-1]}, {CPUS[-2 if len(CPUS) > 1 else -1]}
ENV = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")


def launch(argv, cwd):
    """Starts argv in cwd on a fresh 80 x 25 pty, its controlling terminal,
    on PROGRAM_CPU; returns (pid, master fd, start time)."""
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    name = os.ttyname(slave)
    os.close(slave)
    os.set_blocking(master, not POLL)
    here = os.getcwd()
    os.chdir(cwd)
    os.sched_setaffinity(0, PROGRAM_CPU)  # the program inherits it
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, ENV, setsid=True, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, name, os.O_RDWR, 0),
        (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2),
        (os.POSIX_SPAWN_CLOSE, master)])
    os.sched_setaffinity(0, READER_CPU)
    os.chdir(here)
    return pid, master, start


def read_ready(fd, wait):
    """What the terminal holds within `wait` seconds: None when nothing came,
    b"" when the program has closed it."""
    if not POLL:
        ready, _, _ = select.select([fd], [], [], wait)
        if not ready:
            return None
    limit = time.perf_counter() + wait
    while True:
        try:
            return os.read(fd, 65536)
        except BlockingIOError:
            if time.perf_counter() >= limit:
                return None
        except OSError:
            return b""


def read_burst(fd, marker, deadline=10.0):
    """Reads until marker has come (any output for an empty marker) and then
    QUIET seconds of silence. Returns (time of the last byte, bytes read)."""
    data = b""
    last = time.perf_counter()
    limit = last + deadline
    while True:
        seen = marker in data if marker else bool(data)
        wait = QUIET if seen else limit - time.perf_counter()
        if wait <= 0:
            sys.stdout.flush()
            raise SystemExit(f"no {marker!r} on the screen: {data[-300:]!r}")
        chunk = read_ready(fd, wait)
        if chunk is None:
            if seen:
                return last, data
            continue
        if not chunk:
            raise SystemExit(f"the program ended before {marker!r}: {data[-300:]!r}")
        data += chunk
        last = time.perf_counter()


WHERE = {}  # the program's name: its resident KiB by mapping, in its last run


def resident_by_mapping(pid):
    """The resident KiB of each file the process maps (and its heap, stack
    and anonymous memory), from /proc/PID/smaps."""
    where, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
                name = os.path.basename(parts[5]) if len(parts) > 5 else "[anonymous]"
            elif parts[0] == "Rss:":
                where[name] = where.get(name, 0) + int(parts[1])
    return where


def finish(pid, fd, name):
    """Ends the program and returns its peak resident set in KiB (VmHWM, read
    before the end)."""
    with open(f"/proc/{pid}/status") as f:
        peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
    WHERE[name] = resident_by_mapping(pid)
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(fd)
    return peak


def one_run(argv, cwd, marker, paging):
    name = os.path.basename(argv[0])
    pid, fd, start = launch(argv, cwd)
    try:
        first, frame = read_burst(fd, marker)
        times = [first - start]
        for keys, answer in paging:
            sent = time.perf_counter()
            os.write(fd, keys)
            done, _ = read_burst(fd, answer)
            times.append(done - sent)
    finally:
        peak = finish(pid, fd, name)
    return times, peak, len(frame)


def median_ms(values):
    return f"{statistics.median(values) * 1000:7.2f}"


END_PAGE = (8 << 30) // 192 * 192  # first offset of the 8 GiB file's last page
cases = [
    ("tavro", "1 KiB", [tavro], "small", b"Offset:",
     [(b"\t\t\t\x1bOF", b"960"), (b"\x1bOH", b"")]),
    ("tavro", "8 GiB", [tavro], "huge", b"Offset:",
     [(b"\t\t\t\x1bOF", b"%d" % END_PAGE), (b"\x1bOH", b"")]),
    ("hexedit", "1 KiB", [hexedit, "Temp.dat"], "small", b"--0x0/0x400--",
     [(b">", b""), (b"<", b"")]),
    ("hexedit", "8 GiB", [hexedit, "Temp.dat"], "huge", b"--0x0/0x20",
     [(b">", b""), (b"<", b"")]),
]

print(f"{runs} runs each, in turns, medians; first frame from launch, paging from the key; "
      f"reader {'polling' if POLL else 'asleep between reads'}")
print(f"{'program':8} {'file':6} {'first frame ms':>15} {'min ms':>7} {'to end ms':>10} "
      f"{'back ms':>8} {'peak RSS KiB':>13} {'frame bytes':>12}")
# The cases take turns, run by run, so that a change in the machine's load
# falls on all of them alike.
results = {case[:2]: ([], [], [], [], []) for case in cases}
for name, size, argv, folder, marker, paging in cases:
    one_run(argv, os.path.join(work, folder), marker, paging)  # warm the page cache and the loader
for _ in range(runs):
    for name, size, argv, folder, marker, paging in cases:
        times, peak, frame_bytes = one_run(argv, os.path.join(work, folder), marker, paging)
        firsts, ends, backs, peaks, sizes = results[(name, size)]
        firsts.append(times[0])
        ends.append(times[1])
        backs.append(times[2])
        peaks.append(peak)
        sizes.append(frame_bytes)
for (name, size), (firsts, ends, backs, peaks, sizes) in results.items():
    print(f"{name:8} {size:6} {median_ms(firsts):>15} {min(firsts) * 1000:7.2f} "
          f"{median_ms(ends):>10} {median_ms(backs):>8} {max(peaks):13d} "
          f"{int(statistics.median(sizes)):12d}")
# Where the memory of each program's last run lies, largest first.
for name, where in WHERE.items():
    parts = sorted(where.items(), key=lambda kv: -kv[1])
    print(f"resident KiB, {name}: " + ", ".join(f"{k} {v}" for k, v in parts if v > 0))
for size in ("1 KiB", "8 GiB"):
    ours = statistics.median(results[("tavro", size)][0])
    theirs = statistics.median(results[("hexedit", size)][0])
    print(f"first frame, {size}: tavro / hexedit {ours / theirs:.3f}")
for size in ("1 KiB", "8 GiB"):
    more = max(results[("tavro", size)][3]) - max(results[("hexedit", size)][3])
    print(f"peak memory, {size}: tavro - hexedit {more} KiB "
          f"(goal 512: {'met' if more <= 512 else 'missed'})")
EOF
