#!/usr/bin/env python3
"""Writes a complete Shift-JIS table in the line format (HEX=text, UTF-8).

Every code that Python's code page 932 codec decodes to a printable
character gets a line: the one-byte codes (ASCII 0x20 to 0x7E and the
half-width katakana 0xA1 to 0xDF) and the two-byte codes (lead bytes 0x81 to
0x9F and 0xE0 to 0xFC, trail bytes 0x40 to 0x7E and 0x80 to 0xFC). Control
characters and the private use area (the user-defined codes F040 to F9FC)
are left out, so those bytes show as "." in the editor.

Usage: make_sjis_table.py OUTPUT
"""

import sys
import unicodedata

LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))


def shown(text):
    """True for a character worth a line of the table."""
    if len(text) != 1:
        return False
    category = unicodedata.category(text)
    return category not in ("Cc", "Co", "Cs", "Cn")


def decode(code):
    try:
        return code.decode("cp932")
    except UnicodeDecodeError:
        return None


def entries():
    for b in list(range(0x20, 0x7F)) + list(range(0xA1, 0xE0)):
        text = decode(bytes([b]))
        if text is not None and shown(text):
            yield f"{b:02X}", text
    for lead in LEADS:
        for trail in TRAILS:
            text = decode(bytes([lead, trail]))
            if text is not None and shown(text):
                yield f"{lead:02X}{trail:02X}", text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    lines = [
        "# Shift-JIS (code page 932): one- and two-byte codes, made by",
        "# tools/make_sjis_table.py from Python's cp932 codec.",
        "@Shift-JIS",
    ]
    count = 0
    for key, text in entries():
        # A backslash followed by n would read as a line break; no single
        # character is both, so every text is written as it is.
        lines.append(f"{key}={text}")
        count += 1
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    print(f"{sys.argv[1]}: {count} entries")


if __name__ == "__main__":
    main()
