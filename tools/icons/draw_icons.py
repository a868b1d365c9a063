#!/usr/bin/env python3
"""Draws the product mark (a cyan play triangle in a ring on the dark theme colour) and writes the
bundle icons into native/manifest/icons/, plus the raw 32x32 RGBA bytes of the window icon. Run by hand
when the mark changes; the outputs are committed, so the build needs no Python."""
import math
import pathlib
import struct
import zlib

OUT = pathlib.Path(__file__).resolve().parents[2] / "native" / "manifest" / "icons"
DARK = (0x1E, 0x1E, 0x2E)
CYAN = (0x22, 0xD3, 0xEE)
SUPERSAMPLE = 4


def coverage(x, y):
    """Colour and alpha of the mark at a point of the unit square (0..1, 0..1)."""
    # Rounded square background.
    r = 0.18
    dx = max(abs(x - 0.5) - (0.5 - r), 0.0)
    dy = max(abs(y - 0.5) - (0.5 - r), 0.0)
    if dx * dx + dy * dy > r * r:
        return None
    d = math.hypot(x - 0.5, y - 0.5)
    if 0.30 <= d <= 0.36:
        return CYAN
    # Play triangle pointing right, centred on the ring.
    ax, ay, bx, by, cx, cy = 0.42, 0.34, 0.42, 0.66, 0.68, 0.50
    def side(px, py, qx, qy, sx, sy):
        return (qx - px) * (sy - py) - (qy - py) * (sx - px)
    s1, s2, s3 = side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)
    if (s1 <= 0 and s2 <= 0 and s3 <= 0) or (s1 >= 0 and s2 >= 0 and s3 >= 0):
        return CYAN
    return DARK


def rgba(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = coverage((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if c is not None:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            hits = acc[3] // 255
            if hits == 0:
                row += bytes(4)
            else:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, acc[3] // (n * n)])
        rows.append(bytes(row))
    return rows


def png(size):
    rows = rgba(size)
    raw = b"".join(b"\x00" + r for r in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icns(images):
    # ic07 = 128x128 PNG, ic08 = 256x256 PNG, ic09 = 512x512 PNG.
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    p32, p128, p256, p512 = png(32), png(128), png(256), png(512)
    (OUT / "32x32.png").write_bytes(p32)
    (OUT / "128x128.png").write_bytes(p128)
    (OUT / "128x128@2x.png").write_bytes(p256)
    (OUT / "icon.icns").write_bytes(icns([(b"ic07", p128), (b"ic08", p256), (b"ic09", p512)]))
    (OUT / "icon.ico").write_bytes(ico([(32, p32), (128, p128), (256, p256)]))
    (OUT / "32x32.rgba").write_bytes(b"".join(rgba(32)))


if __name__ == "__main__":
    main()
