#!/usr/bin/env python3
"""Draws res/kelvrane.ico: a navy tile with a white high-low-high pulse, the
reset the program makes on GPIO 2. Four images: 64x64 32-bit, 48x48 16-colour,
16x16 16-colour, 32x32 24-bit. Run once after changing the drawing; the .ico
is kept in the tree so the build needs no Python."""
import struct
import sys

NAVY, WHITE, YELLOW = (0, 0, 128), (255, 255, 255), (255, 255, 0)
# The 16-colour palette every Windows display has.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
       (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
       (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def pixel(x, y, n):
    """Colour at (x, y) of an n x n image, top-down; None is transparent."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    r = 0.18
    cx = min(max(u, r + 0.04), 0.96 - r)
    cy = min(max(v, r + 0.04), 0.96 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return None
    t = max(1.0 / n, 0.09) / 2
    hi, lo = 0.34, 0.70
    x0, x1, x2, x3 = 0.16, 0.38, 0.62, 0.84
    segments = [((x0, hi), (x1, hi)), ((x1, hi), (x1, lo)), ((x1, lo), (x2, lo)),
                ((x2, lo), (x2, hi)), ((x2, hi), (x3, hi))]
    for (ax, ay), (bx, by) in segments:
        if min(ax, bx) - t <= u <= max(ax, bx) + t and min(ay, by) - t <= v <= max(ay, by) + t:
            return WHITE
    if (u - 0.5) ** 2 + (v - 0.85) ** 2 < (0.05 if n >= 32 else 0.08) ** 2:
        return YELLOW
    return NAVY


def row_bytes(bits):
    return (bits + 31) // 32 * 4


def image(n, bpp):
    rows = [[pixel(x, y, n) for x in range(n)] for y in reversed(range(n))]
    palette = b''
    if bpp == 4:
        palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in VGA)
    xor = b''
    for row in rows:
        if bpp == 32:
            line = b''.join(struct.pack('<BBBB', c[2], c[1], c[0], 255) if c else b'\0\0\0\0' for c in row)
        elif bpp == 24:
            line = b''.join(struct.pack('<BBB', c[2], c[1], c[0]) if c else b'\0\0\0' for c in row)
        else:
            idx = [VGA.index(c) if c else 0 for c in row]
            line = bytes((idx[i] << 4) | idx[i + 1] for i in range(0, n, 2))
        xor += line + b'\0' * (row_bytes(n * bpp) - len(line))
    mask = b''
    for row in rows:
        bits = 0
        for i, c in enumerate(row):
            if c is None:
                bits |= 1 << (n - 1 - i)
        line = bits.to_bytes((n + 7) // 8, 'big')
        mask += line + b'\0' * (row_bytes(n) - len(line))
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, bpp, 0, len(xor) + len(mask), 0, 0,
                         16 if bpp == 4 else 0, 0)
    return header + palette + xor + mask


def main(path):
    formats = [(64, 32), (48, 4), (16, 4), (32, 24)]
    blobs = [image(n, bpp) for n, bpp in formats]
    out = struct.pack('<HHH', 0, 1, len(formats))
    offset = 6 + 16 * len(formats)
    for (n, bpp), blob in zip(formats, blobs):
        out += struct.pack('<BBBBHHII', n, n, 16 if bpp == 4 else 0, 0, 1, bpp, len(blob), offset)
        offset += len(blob)
    with open(path, 'wb') as f:
        f.write(out + b''.join(blobs))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'res/kelvrane.ico')
