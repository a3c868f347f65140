#!/usr/bin/env python3
"""Independent reader of the PNG and BMP files our encoders write (zlib and struct only).

Usage: image_check.py FILE [X,Y ...]
Prints "width height" then one line a row, top row first, of "b,g,r,a" pixels; with points, one
"b,g,r,a" line for each point instead of the rows.
"""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def add_bytes(line, prev):
    """Bytewise (line + prev) mod 256 over whole rows at once: the low seven bits of each byte
    add without carrying into the next byte, and the top bit is their carry-free sum."""
    n = len(line)
    low = int.from_bytes(b"\x7f" * n, "big")
    high = int.from_bytes(b"\x80" * n, "big")
    a, b = int.from_bytes(line, "big"), int.from_bytes(prev, "big")
    return bytearray((((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(n, "big"))


def read_png(data):
    """Rows of b, g, r, a bytes, top row first."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, "bad CRC"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG"
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if kind == 2:
            line = add_bytes(line, prev)
        elif kind != 0:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = prev[i]
                c = prev[i - channels] if i >= channels else 0
                line[i] = (line[i] + [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]) & 0xFF
        prev = line
        bgra = bytearray(width * 4) if channels == 4 else bytearray(b"\xff" * (width * 4))
        bgra[0::4], bgra[1::4], bgra[2::4] = line[2::channels], line[1::channels], line[0::channels]
        if channels == 4:
            bgra[3::4] = line[3::4]
        rows.append(bgra)
    return width, height, rows


def read_bmp(data):
    """Rows of b, g, r, a bytes, top row first."""
    assert data[:2] == b"BM", "not a BMP"
    offset, = struct.unpack("<I", data[10:14])
    size, width, height, planes, bits, compression = struct.unpack("<IiiHHI", data[14:34])
    assert planes == 1 and bits in (24, 32) and compression == 0, "unsupported BMP"
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = data[offset + y * stride:offset + y * stride + width * step]
        if step == 4:
            rows.append(bytearray(line))
            continue
        bgra = bytearray(b"\xff" * (width * 4))
        for c in range(3):
            bgra[c::4] = line[c::3]
        rows.append(bgra)
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def pixel(rows, x, y):
    return "%d,%d,%d,%d" % tuple(rows[y][x * 4:x * 4 + 4])


def main():
    data = open(sys.argv[1], "rb").read()
    width, height, rows = read_png(data) if data[:4] == b"\x89PNG" else read_bmp(data)
    print(width, height)
    points = [tuple(int(v) for v in point.split(",")) for point in sys.argv[2:]]
    if points:
        for x, y in points:
            print(pixel(rows, x, y))
        return
    for y in range(height):
        print(" ".join(pixel(rows, x, y) for x in range(width)))


if __name__ == "__main__":
    main()
