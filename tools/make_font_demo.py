#!/usr/bin/env python3
"""Writes tables/font.dat, the demo of the tile view: a 16-byte header, a
font of 32 glyphs in the Game Boy's 2bpp format (16 bytes a glyph, from
offset 0x10), and a line of text in the font's own codes, which number its
glyphs from 00 (the blank), ending in FF.

Usage: tools/make_font_demo.py [OUT]   (default: tables/font.dat beside this script)
"""
import pathlib
import sys

# The glyphs in code order, 5 x 7 pixels each ('#' ink); each is drawn at
# column 1, row 0 of its 8x8 tile with a shadow of the lighter grey one
# pixel right and down.
GLYPHS = {
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    ",": [".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "'": ["..#..", "..#..", ".#...", ".....", ".....", ".....", "....."],
}
TEXT = "THE DRAGON SLEEPS. WAKE IT, IF YOU DARE!"
HEADER = b"TAVRO FONT DEMO\x00"


def tile(rows):
    """The glyph's 8x8 pixel values: ink 3, shadow 1, paper 0."""
    pixels = [[0] * 8 for _ in range(8)]
    ink = {(1 + x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == "#"}
    for x, y in ink:
        if (x + 1, y + 1) not in ink and x + 1 < 8 and y + 1 < 8:
            pixels[y + 1][x + 1] = 1
    for x, y in ink:
        pixels[y][x] = 3
    out = bytearray()
    for row in pixels:
        plane0 = plane1 = 0
        for x, value in enumerate(row):
            plane0 |= (value & 1) << (7 - x)
            plane1 |= (value >> 1) << (7 - x)
        out += bytes([plane0, plane1])
    return bytes(out)


def main():
    default = pathlib.Path(__file__).resolve().parent.parent / "tables" / "font.dat"
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    codes = {c: i for i, c in enumerate(GLYPHS)}
    data = HEADER + b"".join(tile(rows) for rows in GLYPHS.values())
    data += bytes(codes[c] for c in TEXT) + b"\xFF"
    out.write_bytes(data)


if __name__ == "__main__":
    main()
