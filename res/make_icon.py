#!/usr/bin/env python3
"""Draws the program icon: a written page with a padlock in front of it,
32 x 32 pixels in 16 colours (one of them transparent), and writes it as
zarvelo.xpm (compiled into the program) and de.zarvelo.Zarvelo.png (the
hicolor theme's 32x32 icon, a 4-bit palette image), and the same picture
enlarged pixel for pixel to 64, 128 and 256 pixels as icons/NxN/ for the
theme's larger sizes. Run it from anywhere; it writes next to itself."""

import os
import struct
import zlib

SIZE = 32

# The classic 16-colour palette with transparency in place of dark magenta.
PALETTE = [
    (".", None),
    ("k", (0x00, 0x00, 0x00)),
    ("r", (0x80, 0x00, 0x00)),
    ("d", (0x00, 0x80, 0x00)),
    ("o", (0x80, 0x80, 0x00)),
    ("n", (0x00, 0x00, 0x80)),
    ("t", (0x00, 0x80, 0x80)),
    ("s", (0xC0, 0xC0, 0xC0)),
    ("g", (0x80, 0x80, 0x80)),
    ("R", (0xFF, 0x00, 0x00)),
    ("l", (0x00, 0xFF, 0x00)),
    ("y", (0xFF, 0xFF, 0x00)),
    ("b", (0x00, 0x00, 0xFF)),
    ("m", (0xFF, 0x00, 0xFF)),
    ("c", (0x00, 0xFF, 0xFF)),
    ("w", (0xFF, 0xFF, 0xFF)),
]


def draw():
    px = [["."] * SIZE for _ in range(SIZE)]

    def put(x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            px[y][x] = c

    # The page, with its top right corner folded over.
    left, top, right, bottom, fold = 3, 1, 22, 28, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            fx, fy = x - (right - fold), y - top
            if fx > fy:
                continue  # cut away by the fold
            edge = x in (left, right) or y in (top, bottom) or fx == fy
            put(x, y, "k" if edge else "w")
    for y in range(top + 1, top + fold):
        for x in range(right - fold + 1, right - fold + 1 + (y - top)):
            if px[y][x] == "w":
                put(x, y, "s")
    for x in range(right - fold, right + 1):
        put(x, top + fold, "k")
    put(right - fold, top, "k")
    for y in range(top, top + fold + 1):
        put(right - fold, y, "k")
    # Lines of writing; the ones under the fold are shorter.
    for n, y in enumerate(range(5, 27, 3)):
        end = 14 if y < top + fold + 1 else (19 if n % 3 else 17)
        for x in range(6, end + 1):
            put(x, y, "n" if (x + n) % 7 else "w")

    # The shackle: a half ring over the body, silver with a dark rim.
    cx, cy = 22.5, 16.5
    for y in range(10, 20):
        for x in range(14, 31):
            dx, dy = x - cx, y - cy
            r = (dx * dx + dy * dy) ** 0.5 if y < cy else abs(dx)
            if 3.0 <= r <= 6.2:
                put(x, y, "k" if r < 3.9 or r > 5.3 else "s")

    # The body: yellow, shaded olive to the right and below, black rim.
    bl, bt, br, bb = 14, 19, 30, 30
    for y in range(bt, bb + 1):
        for x in range(bl, br + 1):
            if x in (bl, br) or y in (bt, bb):
                c = "k"
            elif x == br - 1 or y == bb - 1:
                c = "o"
            elif x == bl + 1 or y == bt + 1:
                c = "w"
            else:
                c = "y"
            put(x, y, c)
    # The keyhole.
    for y in range(22, 25):
        for x in range(21, 24):
            put(x, y, "k")
    for y in range(25, 28):
        put(22, y, "k")
    return px


def write_xpm(path, px):
    used = [p for p in PALETTE]
    lines = ['/* XPM */', 'static const char* const zarvelo_xpm[] = {',
             f'"{SIZE} {SIZE} {len(used)} 1",']
    for ch, rgb in used:
        colour = "None" if rgb is None else "#%02X%02X%02X" % rgb
        lines.append(f'"{ch} c {colour}",')
    for i, row in enumerate(px):
        lines.append('"' + "".join(row) + '"' + ("," if i < SIZE - 1 else ""))
    lines.append("};")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


def write_png(path, px):
    size = len(px)
    index = {ch: i for i, (ch, _) in enumerate(PALETTE)}
    raw = bytearray()
    for row in px:
        raw.append(0)  # no filter
        for x in range(0, size, 2):
            raw.append(index[row[x]] << 4 | index[row[x + 1]])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    plte = b"".join(bytes(rgb or (0, 0, 0)) for _, rgb in PALETTE)
    trns = bytes(0 if rgb is None else 255 for _, rgb in PALETTE)
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0))
           + chunk(b"PLTE", plte)
           + chunk(b"tRNS", trns)
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    px = draw()
    write_xpm(os.path.join(here, "zarvelo.xpm"), px)
    write_png(os.path.join(here, "de.zarvelo.Zarvelo.png"), px)
    for factor in (2, 4, 8):
        size = SIZE * factor
        big = [[c for c in row for _ in range(factor)] for row in px for _ in range(factor)]
        folder = os.path.join(here, "icons", f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "de.zarvelo.Zarvelo.png"), big)


if __name__ == "__main__":
    main()
