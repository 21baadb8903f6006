#!/usr/bin/env bash
# The dictionary for a translation: an English script of 1 MB (the paragraphs
# of the Python library's documentation and of the licenses on this machine,
# each once), 128 free codes, entries of 2 to 8 characters. Times `tavro dte`
# and prints the saving beside the usual greedy pairs and the plain size;
# also plain DTE (pairs only). Fails when --max 8 takes more than 10 s.
#
# Usage: bench/dte.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro).
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the script" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-dte-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
import contextlib, glob, importlib, io, sys, warnings
warnings.simplefilter("ignore")
paragraphs, seen = [], set()
def add(text):
    text = " ".join(text.split())
    if len(text) > 20 and text.isascii() and text not in seen:
        seen.add(text)
        paragraphs.append(text)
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
        if isinstance(doc, str):
            for paragraph in doc.split("\n\n"):
                add(paragraph)
for path in sorted(glob.glob("/usr/share/common-licenses/*")) + sorted(glob.glob("/usr/share/doc/*/copyright")):
    try:
        for paragraph in open(path, encoding="ascii").read().split("\n\n"):
            add(paragraph)
    except (UnicodeDecodeError, OSError):
        pass
# Strings of at most 250 characters, as a game holds them; 1 MB in all.
data, size = [], 0
for paragraph in paragraphs:
    while paragraph and size < 1_000_000:
        piece, paragraph = paragraph[:250], paragraph[250:]
        data.append(piece.encode() + b"\0")
        size += len(piece) + 1
with open("en.tbl", "w") as table:
    for b in range(0x20, 0x7F):
        table.write("%02X=%s\n" % (b, chr(b)))
    table.write("/00\n")
open("game.bin", "wb").write(b"".join(data))
PY

"$tavro" dump -t en.tbl -o script.txt game.bin
echo "script: $(stat -c %s game.bin) bytes of text, $(grep -c '^@@' script.txt) strings"
failed=0
for max in 2 8; do
  start=$(date +%s.%N)
  "$tavro" dte -t en.tbl --free 80-FF --max $max --encode-all -o new.tbl script.txt >report.txt
  end=$(date +%s.%N)
  seconds=$(echo "$end - $start" | bc)
  echo "--max $max: $seconds s"
  sed 's/^/  /' report.txt
  if ((max == 8)) && (($(echo "$seconds > 10" | bc))); then
    echo "FAILED: --max 8 took $seconds s (goal 10 s)" >&2
    failed=1
  fi
done
exit $failed
