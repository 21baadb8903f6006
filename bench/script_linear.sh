#!/usr/bin/env bash
# Dump and insert take time in proportion to the data, for any table: each
# is timed on N bytes and on 4N bytes of the same kind, through tables made
# to find a step that grows faster (a random file through kana.tbl as one
# long string, every byte the text "a", 100,000 keys that read alike, texts
# of one to 3,000 a's). Prints each time and ratio, and fails when 4N takes
# more than 6 times as long as N (4 is linear; the rest is noise).
#
# Usage: bench/script_linear.sh [folder]
#   folder  where the files go (default /tmp); they are removed at the end
# TAVRO names the program (default build/tavro).
set -euo pipefail

folder=${1:-/tmp}
root=$(cd "$(dirname "$0")/.." && pwd)
tavro=${TAVRO:-$root/build/tavro}
[[ -x $tavro ]] || { echo "no tavro at $tavro (set TAVRO)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to make the files" >&2; exit 1; }

work=$(mktemp -d "$folder/tavro-linear-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/tables/kana.tbl" kana.tbl

python3 - <<'PY'
import random
random.seed(4)
# Every byte the text "a".
open("all_a.tbl", "w").write("".join("%02X=a\n" % b for b in range(256)))
# 100,000 three-byte keys, all reading "a".
keys = []
with open("alike.tbl", "w") as t:
    for k in range(100000):
        key = bytes([0x80 + k // 4096 % 64, 0x40 + k // 64 % 64, 0x40 + k % 64])
        keys.append(key)
        t.write("%s=a\n" % key.hex().upper())
# Texts a, aa, ... 3,000 a's under two-byte keys.
with open("runs.tbl", "w") as t:
    for k in range(1, 3001):
        t.write("%04X=%s\n" % (0x8000 + k, "a" * k))

def write(name, size, make):
    open(name, "wb").write(make(size))

# Bytes of the N file of each kind, for dump and for insert: a text that
# nests 3,000 deep costs insert 3,000 steps a character, in proportion still.
sizes = {"kana": (4 << 20, 1 << 20), "all_a": (4 << 20, 1 << 20),
         "alike": (3 << 20, 1 << 20), "runs": (8 << 10, 32)}
def make(kind, n):
    if kind in ("kana", "all_a"):
        return bytes(random.getrandbits(8) for _ in range(n))
    if kind == "alike":
        return b"".join(random.choice(keys) for _ in range(n // 3))
    return b"".join((0x8000 + random.randint(1, 3000)).to_bytes(2, "big") for _ in range(n // 2))
for kind, (dump, insert) in sizes.items():
    for scale in (1, 4):
        open("%s.dump.%d" % (kind, scale), "wb").write(make(kind, dump * scale))
        open("%s.insert.%d" % (kind, scale), "wb").write(make(kind, insert * scale))
PY

# Seconds of one run of the command.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc -l
}

failed=0
check() {
  local what=$1 one=$2 four=$3
  local ratio
  ratio=$(echo "scale=2; $four / ($one + 0.001)" | bc -l)
  printf '%-34s N %6.3f s   4N %6.3f s   ratio %5.2f\n' "$what" "$one" "$four" "$ratio"
  if (($(echo "$ratio > 6" | bc -l))); then
    echo "  FAIL: grows faster than the data" >&2
    failed=1
  fi
}

for kind in kana all_a alike runs; do
  dump=() insert=()
  for scale in 1 4; do
    dump+=("$(seconds "$tavro" dump -t "$kind.tbl" -o /dev/null "$kind.dump.$scale")")
    "$tavro" dump -t "$kind.tbl" -o "$kind.$scale.txt" "$kind.insert.$scale"
    insert+=("$(seconds "$tavro" insert -q -t "$kind.tbl" --encode-all "$kind.$scale.txt" \
      "$kind.insert.$scale")")
  done
  check "dump through $kind.tbl" "${dump[0]}" "${dump[1]}"
  check "insert --encode-all through $kind" "${insert[0]}" "${insert[1]}"
done
exit "$failed"
