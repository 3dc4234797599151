#!/usr/bin/env python3
"""Makes the book fuzzer's seed corpus: books packed by `quire pack` from small
folders, cut to the archive window onwards (the fuzzer opens its input with
the window at offset 0), plus variants of their line endings, markers and
size records that a hand-made or damaged book could show; and compact books
(compressed entries, the file table in the data area, one with a dictionary,
one with copies sharing their stored bytes) with damaged and cut-short
variants. Seeds named first-layout-* and second-layout-* were made the same
way by earlier packers, whose table held one uncompressed dictionary (the
first) or its records one after another and entries as standard zstd frames
(the second); they stay, since readers still open those books. A compact
book's window starts right after its front (the launcher and the viewer it
carries); the seeds named front-* keep that front, so the fuzzer also reads
the launcher's ELF header and the viewer's header, whole and damaged.

usage: make-corpus.py QUIRE_BIN OUTPUT_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

SCAN_START = 380000
SIZE_RECORD = 12


def marker(letter):
    return b"<?#db" + letter + b">"


OPTIONS, FILES, THIRD, SIZES = (marker(c) for c in (b"o", b"f", b"p", b"s"))

FOLDERS = {
    "one-page": {"index.html": b"<html><body>hello</body></html>\n"},
    "folders": {
        "index.html": b"<a href='new folder/a b.html'>x</a>",
        "new folder/a b.html": b"spaces\r\n",
        "img/dot.gif": b"GIF89a\x01\x00\x01\x00\x00\x00\x00;",
        "empty.txt": b"",
    },
    # Larger than the fuzzer's entry buffer: only the stream reads take it.
    "large": {
        "index.html": b"<p>large</p>",
        "big.bin": bytes((i * 7 + i // 255) % 256 for i in range(6000)),
    },
}


def words(seed, count):
    vocabulary = [b"<p class='docblock'>", b"returns", b"the value", b"</p>\n", b"<a href='x.html'>", b"</a>",
                  b"key", b"<code>", b"</code>", b"struct", b"module", b"<span class='kw'>", b"</span>"]
    state = seed * 2654435761 + 1
    out = []
    for _ in range(count):
        state = (state * 1103515245 + 12345) % 2**31
        out.append(vocabulary[state % len(vocabulary)] + str(state % 1000).encode())
    return b" ".join(out)


def page(number):
    """A page of a generated set: one frame on every page, a little text of its own."""
    return words(0, 1200) + words(number + 1, 100)


COMPACT_FOLDERS = {
    "compact-pages": {
        "index.html": page(1)[:3000],
        "style.css": b"body { margin: 0 auto; max-width: 50em }\n" * 20,
        "img/dot.gif": b"GIF89a\x01\x00\x01\x00\x00\x00\x00;",
        "empty.txt": b"",
    },
    # Enough pages of one frame to earn a dictionary.
    "compact-dictionary": {("index.html" if i == 0 else "p%02d.html" % i): page(i) for i in range(20)},
    # The same bytes under several names: one stored copy, shared.
    "compact-copies": {
        "index.html": page(2)[:2000],
        "a/copy.html": page(2)[:2000],
        "b/copy.html": page(2)[:2000],
        "img/dot.gif": b"GIF89a\x01\x00\x01\x00\x00\x00\x00;",
        "img/same-dot.gif": b"GIF89a\x01\x00\x01\x00\x00\x00\x00;",
    },
}


def pack(quire, files, out, seed, book_format="plain", keep_front=False):
    with tempfile.TemporaryDirectory() as source:
        for path, data in files.items():
            full = os.path.join(source, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        viewer = os.path.join(source, "..", os.path.basename(source) + ".viewer")
        with open(viewer, "wb") as f:
            f.write(b"\x7fELF placeholder viewer\n")
        book = os.path.join(source, "..", os.path.basename(source) + ".book")
        subprocess.run([quire, "pack", source, "-o", book, "--viewer", viewer, "--seed", str(seed),
                        "--title", "Fuzz", "--format", book_format], check=True, stdout=subprocess.DEVNULL)
        with open(book, "rb") as f:
            data = f.read()
        os.remove(book)
        os.remove(viewer)
    return data if keep_front else data[window_start(data):]


def launcher_end(data):
    """Where an ELF program's file ends: the end of its section table."""
    (table,) = struct.unpack_from("<Q", data, 0x28)
    entry_size, count = struct.unpack_from("<HH", data, 0x3A)
    return table + entry_size * count


def front_end(data):
    """Where the viewer behind a launcher ends (a 24-byte header follows the
    launcher's ELF file, then the compressed viewer), or None for no such front."""
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return None
    end = launcher_end(data)
    if data[end:end + 7] != b"QuireVw":
        return None
    (stored,) = struct.unpack_from("<Q", data, end + 8)
    return end + 24 + stored


def window_start(data):
    end = front_end(data)
    return SCAN_START if end is None else end + end % 2


def section(data, mark):
    """(start of content, end of content) of the first section with this marker."""
    start = data.index(mark) + len(mark)
    return start, data.index(mark, start)


def replace_content(data, mark, change):
    start, end = section(data, mark)
    return data[:start] + change(data[start:end]) + data[end:]


def variants(book):
    yield "as-packed", book
    yield "crlf", replace_content(book, FILES, lambda c: c.replace(b"\n", b"\r\n"))
    yield "cr", replace_content(book, FILES, lambda c: c.replace(b"\n", b"\r"))
    yield "no-last-break", replace_content(book, FILES, lambda c: c.rstrip(b"\n"))
    yield "zero-ends-list", replace_content(book, FILES, lambda c: c + b"\0/ghost.html\n")
    yield "backslashes", replace_content(book, FILES, lambda c: c.replace(b"/", b"\\"))
    yield "capitals", replace_content(book, FILES, lambda c: c.upper())
    yield "empty-options", replace_content(book, OPTIONS, lambda c: b"")
    yield "no-closing-sizes", book[: section(book, SIZES)[1]]
    yield "odd-marker", b"x" + book
    yield "twice", book + book

    def records(change):
        def apply(content):
            out = b""
            for at in range(0, len(content), SIZE_RECORD):
                text = content[at: at + SIZE_RECORD].split(b"\0")[0]
                out += change(text).ljust(SIZE_RECORD, b"\0")[:SIZE_RECORD]
            return out
        return apply

    yield "size-plus", replace_content(book, SIZES, records(lambda t: b"+" + t))
    yield "size-negative", replace_content(book, SIZES, records(lambda t: b"-" + t))
    yield "size-letters", replace_content(book, SIZES, records(lambda t: t + b"x"))
    yield "size-full-record", replace_content(book, SIZES, records(lambda t: t.rjust(SIZE_RECORD, b"0")))
    yield "size-huge", replace_content(book, SIZES, records(lambda t: b"2147483647"))
    yield "size-short-record", replace_content(book, SIZES, lambda c: c[:-1])


def compact_variants(book):
    yield "as-packed", book
    middle = len(book) // 2
    yield "flipped", book[:middle] + bytes([book[middle] ^ 0x5A]) + book[middle + 1:]
    yield "flipped-near-end", book[:-20] + bytes([book[-20] ^ 0x01]) + book[-19:]
    yield "cut", book[:middle] + book[-8:]
    yield "table-size-plus", replace_content(book, SIZES, lambda c: str(int(c.split(b"\0")[0]) + 1).encode().ljust(SIZE_RECORD, b"\0"))


def front_variants(book):
    """A compact book whole, its front with lengths that lie or a cut."""
    header = launcher_end(book)
    def number(at, value):
        return book[:header + at] + struct.pack("<Q", value) + book[header + at + 8:]
    yield "as-packed", book
    yield "stored-past-end", number(8, len(book))
    yield "stored-short", number(8, struct.unpack_from("<Q", book, header + 8)[0] - 1)
    yield "viewer-huge", number(16, 2**64 - 1)
    yield "earlier-magic", book[:header + 7] + b"1" + book[header + 8:]
    yield "cut-in-viewer", book[:header + 100]
    yield "table-past-end", book[:0x28] + struct.pack("<Q", len(book)) + book[0x30:]


def main():
    quire, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for seed, (name, files) in enumerate(FOLDERS.items()):
        book = pack(quire, files, out, seed * 37 + 5)
        for variant, data in variants(book):
            with open(os.path.join(out, name + "-" + variant), "wb") as f:
                f.write(data)
    for seed, (name, files) in enumerate(COMPACT_FOLDERS.items()):
        book = pack(quire, files, out, seed * 41 + 3, "compact")
        for variant, data in compact_variants(book):
            with open(os.path.join(out, name + "-" + variant), "wb") as f:
                f.write(data)
    book = pack(quire, COMPACT_FOLDERS["compact-pages"], out, 11, "compact", keep_front=True)
    for variant, data in front_variants(book):
        with open(os.path.join(out, "front-compact-pages-" + variant), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
