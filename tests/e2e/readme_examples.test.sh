#!/usr/bin/env bash
# The README's command examples ("    $ COMMAND" and the lines it prints below
# it) run in the folder `make run` makes, and print what the README says.
# An example that needs files of its own is named in NEEDS_FIXTURE below.
set -euo pipefail
binary=$(realpath "$1")
source_dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
demo=$tmp/demo
mkdir "$demo"
# The same folder as make run's build/demo, and story.dat of the dump walk-through.
cp "$source_dir/tables/kana.tbl" "$demo/ASCII.TBL"
cp "$source_dir/tables/ASCII.TBL" "$demo/plain.tbl"
cp "$source_dir/tables/kana.tbl" "$source_dir/tables/hiragana.tbl" "$source_dir/tables/sjis.tbl" "$demo/"
cp "$source_dir/tables/demo.dat" "$demo/Temp.dat"
cp "$source_dir/tables/demo.dat" "$demo/script.dat"
cp "$source_dir/tables/demo.dat" "$demo/story.dat"
cp "$source_dir/tables/font.dat" "$demo/font.dat"
mkdir "$tmp/bin"
ln -s "$binary" "$tmp/bin/tavro"

PATH=$tmp/bin:$PATH python3 - "$source_dir/README.md" "$demo" <<'PYTHON'
import subprocess, sys

# Examples on SNES and Game Boy images the demo folder does not hold: each
# runs, on an image it builds, in the test named beside it.
NEEDS_FIXTURE = {"game.sfc": "snes_pointers.test.sh", "game.gb": "gb_far_pointers.test.sh"}
import os
for test in NEEDS_FIXTURE.values():
    if not os.path.exists(os.path.join(os.path.dirname(sys.argv[1]), "tests", "e2e", test)):
        print(f"the test that runs the README's example, {test}, is missing")
        sys.exit(1)

readme, demo = sys.argv[1], sys.argv[2]
lines = open(readme, encoding="utf-8").read().split("\n")
# A block: "    $ " commands, each followed by what it prints, up to a line that
# is not indented. Its commands run in one shell, so `echo $?` reads the
# exit code of the command above it.
blocks, i = [], 0
while i < len(lines):
    if not lines[i].startswith("    $ "):
        i += 1
        continue
    first, commands, expected = i + 1, [], []
    while i < len(lines) and lines[i].startswith("    "):
        if lines[i].startswith("    $ "):
            commands.append(lines[i][6:])
        else:
            expected.append(lines[i][4:])
        i += 1
    blocks.append((first, commands, expected))

failures = run = 0
for first, commands, expected in blocks:
    if any(name in c for c in commands for name in NEEDS_FIXTURE):
        continue
    run += 1
    result = subprocess.run(["bash", "-c", "\n".join(commands)], cwd=demo, capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=60)
    got = result.stdout.rstrip("\n").split("\n") if result.stdout.strip("\n") else []
    if got != expected:
        failures += 1
        print(f"README.md:{first}: {commands}\n  expected: {expected}\n  printed:  {got}\n"
              f"  stderr: {result.stderr.strip()}")
# Every option the README's command lines give a subcommand (its usage lines
# and their continuations, and the examples) is one that subcommand's --help
# lists.
SUBCOMMANDS = {"dump", "insert", "relative", "patch", "apply", "dte", "pointers", "find", "tiles"}
helps, sub = {}, None
for number, line in enumerate(lines, 1):
    words = line.split()
    if words[:1] == ["$"]:
        words = words[1:]
    if line.startswith("    ") and words[:1] == ["tavro"] and len(words) > 1:
        sub = words[1] if words[1] in SUBCOMMANDS else None
        words = words[2:]
    elif not (sub and line.startswith("          ") and words[:1] and words[0].startswith("[")):
        sub = None
    if sub is None:
        continue
    if sub not in helps:
        text = subprocess.run(["tavro", sub, "--help"], capture_output=True, text=True).stdout
        helps[sub] = set()
        for help_line in text.split("\n"):
            parts = help_line.replace(",", " ").split()
            if help_line.startswith("  ") and parts and parts[0].startswith("-"):
                helps[sub].update(p for p in parts[:2] if p.startswith("-"))
    for word in words:
        if word.startswith("#"):
            break
        option = word.strip("[]").split("=")[0].rstrip(".")
        if (option.startswith("--") and len(option) > 2) or (len(option) == 2 and option[0] == "-"
                                                             and option[1].isalpha()):
            if option not in helps[sub]:
                failures += 1
                print(f"README.md:{number}: tavro {sub} {option} is not in its --help")

if run == 0:
    print("no README example was run")
    sys.exit(1)
print(f"readme examples: {run - failures} blocks as printed, {failures} not")
sys.exit(1 if failures else 0)
PYTHON
