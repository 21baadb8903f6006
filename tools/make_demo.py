#!/usr/bin/env python3
"""Writes a small sample data file in the encoding of tables/kana.tbl.

The file holds the script of a little story as a game might store it: each
string is a speaker's name and one or more lines of dialogue, the lines parted
by the line-end byte 0x0A and the string closed by the end-of-string byte 0x00.
Each string starts at an even offset (an odd one gets a second 0x00), and the
file is padded with 0x00 to whole pages of 192 bytes.

The text is written here in romanised kana: lower-case syllables are looked up
in the table, a doubled consonant ("tt") stands for the small tsu, "kyo" and
its like for a syllable ending in i followed by a small ya, yu or yo, "n'" for
a syllabic n before a vowel, and everything else (blanks, punctuation, digits,
capital letters) is written as the ASCII byte it is. There is no "sha", "chu"
or "jo": the editor would show shi, chi or ji with a small kana as shya, chyu,
jyo.

The editor shows a page two bytes at a time and joins a small kana only with
the other byte of its pair, so the script checks that every small tsu is the
first byte of a pair and every small ya, yu and yo the second, and that the
whole file, shown through the table, reads back as the text below.

Usage: make_demo.py OUTPUT [--table PATH]
"""

import argparse
import os
import sys

PAGE = 192
LINE_END = 0x0A
END_OF_STRING = 0x00

SMALL_TSU = "<small tsu>"
SMALL_Y = {"a": "<small ya>", "u": "<small yu>", "o": "<small yo>"}

# (speaker, lines of dialogue); an empty speaker is the narrator.
SCRIPT = [
    ("", ["mukashi mukashi,", "aru chiisana mura ni", "wakai kishi ga imashita."]),
    ("kenta:", ["ohayou yumi! kyou ha ii tenki da ne."]),
    ("yumi:", ["un! sanpo ni ikou yo."]),
    ("kenta:", ["matte! ano yama ni", "ryuu ga iru rashii yo."]),
    ("yumi:", ["hontou? kowai ne...", "demo, yappari ikitai!"]),
    ("murabito:", ["hyaku nen mae kara", "sono ryuu ha nemutte iru."]),
    ("murabito:", ["yama no ue ha totemo samui.", "kono fuku wo motte ikinasai."]),
    ("kenta:", ["arigatou gozaimasu!"]),
    ("murabito:", ["kyou ha hayaku kaette kinasai.", "yoru no yama ha abunai kara ne."]),
    ("kenta:", ["hai hai, wakatta! ikou, yumi."]),
    ("", ["futari ha sugu yama wo nobotta.", "michi ha totemo semaku natta."]),
    ("yumi:", ["kyuu ni, samuku natta..", "kitto, ryuu no sei da."]),
    ("kenta:", ["shinpai nai yo, boku ga iru!"]),
    ("", ["yama no ue ni ha,", "ookina ryuu ga nemutte ita."]),
    ("ryuu:", ["nanimono da!", "nemuri wo samasu no ha dare da?"]),
    ("kenta:", ["bokutachi ha tabibito desu.", "sukoshi yasumitai dake desu."]),
    ("ryuu:", ["hou... mezurashii na.", "hito ga kuru no ha hyaku nen buri da."]),
    ("yumi:", ["ryuu-san ha hitori de", "sabishiku nai no desu ka?"]),
    ("ryuu:", ["sabishii sa. dakara,", "kono takara wo motte ike."]),
    ("yumi:", ["arigatou! mata kimasu ne.", "sayounara, ryuu-san."]),
    ("kenta:", ["kaeri ni, kyuuri wo kaou.", "ashita ha mata gakkou he ikou."]),
    ("", ["kou shite futari ha", "buji ni mura he kaerimashita.", "OWARI"]),
]


def read_plain_table(path):
    """The 256 entries of a table file in the plain form: one field a line."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    if len(lines) != 257 or lines[-1] != b"":
        sys.exit(f"{path}: not 256 lines ending CR LF")
    entries = []
    for line in lines[:256]:
        text = line.decode("latin-1").lstrip(" \t")
        if text.startswith('"'):
            text = text[1:].split('"', 1)[0]
        else:
            text = text.rstrip(" ")
        entries.append(text)
    return entries


class Encoder:
    def __init__(self, entries):
        self.entries = entries
        # Kana live from 0x80 up; the first code of a text wins, as ji and zu
        # stand twice. Below 0x80 the table holds ASCII.
        self.kana = {}
        self.ascii = {}
        for code, text in enumerate(entries):
            chosen = self.kana if code >= 0x80 else self.ascii
            if text and text not in chosen:
                chosen[text] = code

    def code(self, text):
        if text in self.kana:
            return self.kana[text]
        if not text.islower() and text in self.ascii:
            return self.ascii[text]
        sys.exit(f"no code for {text!r} in the table")

    def encode(self, romaji):
        out = []
        i = 0
        while i < len(romaji):
            c = romaji[i]
            rest = romaji[i:]
            if not ("a" <= c <= "z"):
                out.append(self.code(c))
                i += 1
            elif rest.startswith("n'"):
                out.append(self.code("n"))
                i += 2
            elif len(rest) > 1 and rest[1] == c and c not in "aiueon":
                out.append(self.code(SMALL_TSU))
                i += 1
            elif len(rest) > 2 and rest[1] == "y" and rest[2] in SMALL_Y and c not in "aiueoy":
                out.append(self.code(c + "i"))
                out.append(self.code(SMALL_Y[rest[2]]))
                i += 3
            else:
                for size in (3, 2, 1):
                    if rest[:size] in self.kana:
                        out.append(self.code(rest[:size]))
                        i += size
                        break
                else:
                    sys.exit(f"cannot spell {rest!r} in kana")
        return out


def pair_text(t1, t2):
    """What the editor shows for a pair of byte texts."""
    if t1.lower() == SMALL_TSU:
        return t2[:1] + t2
    for ending, placeholder in SMALL_Y.items():
        if t2.lower() == placeholder and t1[-1:].lower() == "i":
            return t1[:-1] + "y" + ending
    return t1 + t2


def strings():
    """Each string of the script as its parts: the speaker, then the lines."""
    for speaker, lines in SCRIPT:
        yield ([speaker] if speaker else []) + lines


def string_bytes(encoder, parts):
    """One string: its parts parted by line ends, then the end-of-string byte."""
    out = []
    for k, part in enumerate(parts):
        if k:
            out.append(LINE_END)
        out.extend(encoder.encode(part))
    out.append(END_OF_STRING)
    # Strings start at even offsets, as in many games' scripts.
    if len(out) % 2:
        out.append(END_OF_STRING)
    return out


def build(encoder):
    """The file's bytes and how many of them the script takes before padding."""
    data = []
    for parts in strings():
        data.extend(string_bytes(encoder, parts))
    used = len(data)
    pages = -(-used // PAGE)
    data.extend([END_OF_STRING] * (pages * PAGE - used))
    return bytes(data), used


def check(data, used, entries, encoder):
    """What keeps the file from reading back as the script, if anything."""
    problems = []
    small_tsu = encoder.code(SMALL_TSU)
    small_y = {encoder.code(p) for p in SMALL_Y.values()}
    for offset, b in enumerate(data):
        if b == small_tsu and offset % 2:
            problems.append(f"small tsu at odd offset {offset:#x}")
        if b in small_y and offset % 2 == 0:
            problems.append(f"{entries[b]} at even offset {offset:#x}")

    def byte_text(b):
        return entries[b] or "."

    shown = "".join(pair_text(byte_text(data[i]), byte_text(data[i + 1]))
                    for i in range(0, len(data), 2))
    # The line-end and end-of-string bytes have no text and show as dots.
    expected = ""
    for parts in strings():
        text = ".".join(parts).replace("n'", "n")
        expected += text + "." * (len(string_bytes(encoder, parts)) - len(encoder.encode(text)))
    expected += "." * (len(data) - used)
    if shown != expected:
        problems.append(f"shown as\n{shown}\ninstead of\n{expected}")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--table", default=os.path.join(here, "..", "tables", "kana.tbl"))
    args = parser.parse_args()

    entries = read_plain_table(args.table)
    encoder = Encoder(entries)
    data, used = build(encoder)
    problems = check(data, used, entries, encoder)
    if problems:
        sys.exit("\n".join(problems))
    if not 4 <= len(data) // PAGE <= 6:
        sys.exit(f"{len(data) // PAGE} pages; keep the story to 4 to 6")
    with open(args.output, "wb") as f:
        f.write(data)
    print(f"{args.output}: {len(data)} bytes, {len(data) // PAGE} pages")


if __name__ == "__main__":
    main()
