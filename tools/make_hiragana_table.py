#!/usr/bin/env python3
"""Writes tables/hiragana.tbl: the demo's encoding in the line format.

The codes are those of tables/kana.tbl (read here to check that the two
agree): ASCII from 0x20 to 0x7E, and from 0x80 up one row of the kana chart
per 8 codes, now as hiragana in UTF-8 rather than romanised. The small kana
are real small kana, so they need no joining. The end-of-string byte 0x00 is
an end token and the line-end byte 0x0A a line break.

Usage: make_hiragana_table.py OUTPUT [--table PATH]
"""

import argparse
import os
import sys

# Row by row, the vowel columns a i u e o and then columns 5 to 7; "" where
# kana.tbl has no entry.
CHART = [
    ("a i u e o", "あいうえお"),
    ("ka ki ku ke ko", "かきくけこ"),
    ("sa shi su se so", "さしすせそ"),
    ("ta chi tsu te to", "たちつてと"),
    ("na ni nu ne no", "なにぬねの"),
    ("ha hi fu he ho", "はひふへほ"),
    ("ma mi mu me mo", "まみむめも"),
    ("ya - yu - yo", "や-ゆ-よ"),
    ("ra ri ru re ro", "らりるれろ"),
    ("wa - - - wo n", "わ---をん"),
    ("ga gi gu ge go", "がぎぐげご"),
    ("za ji zu ze zo", "ざじずぜぞ"),
    ("da ji zu de do", "だぢづでど"),
    ("ba bi bu be bo", "ばびぶべぼ"),
    ("pa pi pu pe po", "ぱぴぷぺぽ"),
    ("<small ya> - <small yu> - <small yo> <small tsu>", "ゃ-ゅ-ょっ"),
]


def read_plain_table(path):
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    if len(lines) != 257:
        sys.exit(f"{path}: not 256 lines ending CR LF")
    entries = []
    for line in lines[:256]:
        text = line.decode("latin-1").strip(" ")
        if text.startswith('"'):
            text = text[1:].split('"', 1)[0]
        entries.append(text)
    return entries


def kana_entries(plain):
    """(code, hiragana) for every kana code, checked against kana.tbl."""
    for row, (romaji, kana) in enumerate(CHART):
        names = romaji.replace("<small ", "<small_").split()
        for column, (name, char) in enumerate(zip(names, kana)):
            code = 0x80 + 8 * row + column
            expected = "" if name == "-" else name.replace("<small_", "<small ")
            if plain[code] != expected:
                sys.exit(f"code {code:02X}: kana.tbl has {plain[code]!r}, not {expected!r}")
            if char != "-":
                yield code, char


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--table", default=os.path.join(here, "..", "tables", "kana.tbl"))
    args = parser.parse_args()
    plain = read_plain_table(args.table)
    lines = [
        "# Hiragana for tables/demo.dat, made by tools/make_hiragana_table.py.",
        "@Hiragana",
        "/00",
        "*0A",
    ]
    lines += [f"{b:02X}={chr(b)}" for b in range(0x20, 0x7F)]
    lines += [f"{code:02X}={char}" for code, char in kana_entries(plain)]
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{args.output}: {len(lines) - 2} entries")


if __name__ == "__main__":
    main()
