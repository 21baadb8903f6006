#!/usr/bin/env bash
# The dictionary for a translation of game size: a script of about 15 MB
# (dumped from 7 MB of text), 128 free codes, entries of 2 to 8 characters.
# The text is English made from a chain of the word pairs of the Python
# library's documentation and the licenses on this machine, in strings of
# 20 to 300 characters with line breaks, [NAME] and [WAIT] codes and a
# linked [COLOR] code with its byte, as a game's script holds them. Times
# `tavro dte` and its peak memory, and prints the saving beside the usual
# greedy pairs and the plain size; also plain DTE (pairs only). Fails when
# --max 8 (with --list and --write-dictionary) takes more than 15 s or 256 MiB.
#
# Usage: bench/dte.sh [folder] [megabytes of text]
#   folder  where the files go (default /tmp); they are removed at the end
#   megabytes of text (default 7)
# TAVRO names the program (default build/tavro).
set -euo pipefail

folder=${1:-/tmp}
megabytes=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the script" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed to measure memory" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-dte-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

MEGABYTES=$megabytes python3 - <<'PY'
import contextlib, glob, importlib, io, os, random, sys, warnings
warnings.simplefilter("ignore")
texts = []
for name in sorted(sys.stdlib_module_names):
    if name.startswith("_") or name in ("antigravity", "this", "idlelib", "tkinter", "turtle", "turtledemo"):
        continue
    try:
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
            module = importlib.import_module(name)
    except Exception:
        continue
    for item in [module] + [getattr(module, n, None) for n in sorted(dir(module)) if not n.startswith("_")]:
        doc = getattr(item, "__doc__", None)
        if isinstance(doc, str) and doc.isascii():
            texts.append(doc)
for path in sorted(glob.glob("/usr/share/common-licenses/*")) + sorted(glob.glob("/usr/share/doc/*/copyright")):
    try:
        texts.append(open(path, encoding="ascii").read())
    except (UnicodeDecodeError, OSError):
        pass
# The word pairs: each word with the words seen after it.
after = {}
words = [w for text in texts for w in text.split() if all(32 < ord(c) < 127 and c not in "[]" for c in w)]
for a, b in zip(words, words[1:]):
    after.setdefault(a, []).append(b)
starts = [w for w in after if w[:1].isupper()]
rng = random.Random(38)
goal = int(os.environ["MEGABYTES"]) * 1_000_000
data, size = [], 0
while size < goal:
    length = rng.randint(20, 300)
    out, line, word = bytearray(), 0, rng.choice(starts)
    if rng.random() < 0.3:
        out += b"\xfc"  # [NAME]
        line += 6
    while len(out) < length:
        piece = word.encode()
        if line + len(piece) > 32:
            out += b"\xfe"  # a line break
            line = 0
        elif out:
            out += b" "
            line += 1
        out += piece
        line += len(piece)
        if word.endswith((".", "!", "?")) and rng.random() < 0.3:
            out += b"\xfd"  # [WAIT]
        if rng.random() < 0.01:
            out += b"\xfb" + bytes([rng.randint(1, 7)])  # [COLOR] and its byte
        nexts = after.get(word)
        word = rng.choice(nexts) if nexts else rng.choice(starts)
    out += b"\xff"
    data.append(bytes(out))
    size += len(out)
with open("en.tbl", "w") as table:
    for b in range(0x20, 0x7F):
        table.write("%02X=%s\n" % (b, chr(b)))
    table.write("$FB=[COLOR],1\nFC=[NAME]\nFD=[WAIT]\n*FE\n/FF\n")
open("game.bin", "wb").write(b"".join(data))
PY

"$tavro" dump -t en.tbl -o script.txt game.bin
echo "script: $(stat -c %s script.txt) bytes, $(grep -c '^@@' script.txt) strings," \
  "$(stat -c %s game.bin) bytes of text"
failed=0
for max in 2 8; do
  # --max 8 with all there is: the list (each entry counted through the
  # encoder) and the dictionary's bytes.
  more=()
  ((max == 8)) && more=(--list --write-dictionary dictionary.bin)
  /usr/bin/time -f "%e %M" -o time.txt \
    "$tavro" dte -t en.tbl --free 80-FA --max $max --encode-all "${more[@]}" -o new.tbl \
    script.txt >report.txt
  read -r seconds kilobytes <time.txt
  echo "--max $max${more[*]:+ ${more[*]}}: $seconds s, $((kilobytes / 1024)) MiB"
  head -n 3 report.txt | sed 's/^/  /'
  ((max == 8)) && echo "  ... $(tail -n 1 report.txt)"
  if ((max == 8)); then
    if (($(echo "$seconds > 15" | bc))); then
      echo "FAILED: --max 8 took $seconds s (goal 15 s)" >&2
      failed=1
    fi
    if ((kilobytes > 256 * 1024)); then
      echo "FAILED: --max 8 took $((kilobytes / 1024)) MiB (goal 256 MiB)" >&2
      failed=1
    fi
  fi
done
exit $failed
