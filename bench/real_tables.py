"""Tables as translation projects write them, and game text made through
them, for the Find benches (bench/find_real_tables.sh,
bench/window_find_vs_grep.sh).

Usage: python3 bench/real_tables.py SIZE  (in the folder the files go to)

Writes english.tbl (printable ASCII with gaps, 96 DTE codes, [WAIT] [NAME]
[COLOR] control codes, a linked entry, a line break and an end code),
kana.tbl (hiragana and katakana with gaps, DTE rows, controls, most other
bytes unmapped) and ascii.tbl (20-7E only); for each, NAME.text.bin: SIZE
bytes of game text made through the table and then the two matches' bytes,
NAME.needle and NAME.bytes (a word the text lacks, and its bytes), and
NAME.common.needle and NAME.common.bytes (a word whose beginning is
everywhere in the text, at the very end).
"""
import random, sys
size = int(sys.argv[1])
random.seed(41)

def write_table(name, entries):
    with open(name, "w", encoding="utf-8") as t:
        t.write("# %s, as a project would write it\n" % name)
        for line in entries:
            t.write(line + "\n")

# English: A-Z a-z 0-9 and punctuation (some bytes left out), DTE pairs.
english = {}
for b in range(0x20, 0x7F):
    if chr(b) not in "`{|}~^\\":
        english[bytes([b])] = chr(b)
pairs = ["th", "he", "in", "er", "an", "re", "on", "at", "en", "nd", "ti", "es", "or",
         "te", "of", "ed", "is", "it", "al", "ar", "st", "to", "nt", "ng", "se", "ha",
         "as", "ou", "io", "le", "ve", "co", "me", "de", "hi", "ri", "ro", "ic", "ne",
         "ea", "ra", "ce", "li", "ch", "ll", "be", "ma", "si", "om", "ur", "e ", "s ",
         "t ", "d ", " t", " a", " s", " o", " w", "y ", "n ", "r ", " i", " c", " b",
         " m", " h", " f", " p", "o ", " d", "! ", ". ", ", ", "? ", "You", "the ",
         "and ", "you ", "ing", "The ", "that", "have", "with", "this", "for ",
         "not ", "are ", "was ", "what", "here", "just", "like", "from", "they"]
for k, text in enumerate(pairs[:96]):
    english[bytes([0x80 + k])] = text
lines = ["%s=%s" % (key.hex().upper(), text) for key, text in english.items()]
lines += ["FD=[WAIT]", "FC=[NAME]", "$F0=[COLOR],1", "*FE=[LINE]", "/FF=[END]"]
write_table("english.tbl", lines)

# Kana: hiragana at 10-62, katakana at 63-A0 (gaps), DTE rows, controls.
hira = [chr(c) for c in range(0x3041, 0x3094)]
kata = [chr(c) for c in range(0x30A1, 0x30DE)]
kana = {}
for k, ch in enumerate(hira):
    kana[bytes([0x10 + k])] = ch
for k, ch in enumerate(kata):
    kana[bytes([0x63 + k])] = ch
for k, text in enumerate(["です", "ます", "した", "ない", "この", "その", "ここ", "よう"]):
    kana[bytes([0xB0 + k])] = text
kana[b"\x01"] = "　"
kana[b"\x02"] = "。"
kana[b"\x03"] = "、"
lines = ["%s=%s" % (key.hex().upper(), text) for key, text in kana.items()]
lines += ["F8=[WAIT]", "$F9=[ITEM],1", "*FE", "/FF"]
write_table("kana.tbl", lines)

ascii_table = {bytes([b]): chr(b) for b in range(0x20, 0x7F)}
write_table("ascii.tbl", ["%s=%s" % (key.hex().upper(), text)
                          for key, text in ascii_table.items()])

def encoder(table):
    by_text = {text: key for key, text in table.items()}
    longest = max(len(t) for t in by_text)
    def encode(text):
        out = bytearray()
        k = 0
        while k < len(text):
            for n in range(min(longest, len(text) - k), 0, -1):
                key = by_text.get(text[k:k + n])
                if key is not None:
                    out += key
                    k += n
                    break
            else:
                k += 1
        return bytes(out)
    return encode

words_en = ("you the sword castle north king dragon village hello what where why "
            "please thank yes no gold potion armor dungeon key door open close night "
            "morning travel friend enemy battle magic spell heal fire water wind earth "
            "forest river mountain tower brave strange quiet listen remember").split()
words_ja = ["こんにちは", "ありがとう", "です", "ます", "ゆうしゃ", "まおう", "むら", "しろ",
            "ドラゴン", "ポーション", "けん", "たび", "ともだち", "てき", "まほう", "ここ",
            "その", "よう", "した", "ない", "ひかり", "やみ", "もり", "かわ"]

def game_text(encode, words, line_break, wait, end, piece_size, spaces):
    out = bytearray()
    while len(out) < piece_size:
        for _ in range(random.randint(1, 3)):
            words_in_line = [random.choice(words) for _ in range(random.randint(2, 7))]
            line = (" " if spaces else "").join(words_in_line)
            if spaces and random.random() < 0.5:
                line = line.capitalize() + random.choice([".", "!", "?"])
            out += encode(line)
            if random.random() < 0.2:
                out += wait
            out += line_break
        out += end
    return bytes(out[:piece_size])

pieces = {
    "english": game_text(encoder(english), words_en, b"\xFE", b"\xFD", b"\xFF", 1 << 20, True),
    "kana": game_text(encoder(kana), words_ja, b"\xFE", b"\xF8", b"\xFF", 1 << 20, False),
    # Printable text with newlines, as a program's own messages.
    "ascii": game_text(encoder(ascii_table), words_en, b"\n", b"", b"\0", 1 << 20, True),
}
for name, piece in pieces.items():
    with open(name + ".text.bin", "wb") as f:
        for _ in range(size // len(piece)):
            f.write(piece)
# The matches, at the end in this order, and their bytes for grep: a word
# each text lacks (NAME.needle), and one whose beginning the text is full
# of (NAME.common.needle).
matches = {
    "": {
        "english": ("Zyzzyva here", encoder(english)("Zyzzyva here")),
        "kana": ("ぬゑゐ", encoder(kana)("ぬゑゐ")),
        "ascii": ("Zyzzyva here", b"Zyzzyva here"),
    },
    ".common": {
        "english": ("the dragonfly", encoder(english)("the dragonfly")),
        "kana": ("ドラゴンです", encoder(kana)("ドラゴンです")),
        "ascii": ("the dragonfly", b"the dragonfly"),
    },
}
for kind, by_table in matches.items():
    for name, (text, data) in by_table.items():
        open(name + kind + ".needle", "w", encoding="utf-8").write(text)
        open(name + kind + ".bytes", "wb").write(data)
        with open(name + ".text.bin", "ab") as f:
            f.write(data)
