#!/usr/bin/env python3
"""Independent reader of the PNG and BMP files our encoders write (zlib and struct only).

Usage: image_check.py FILE
Prints "width height" then one line a row, top row first, of "b,g,r,a" pixels.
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


def read_png(data):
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
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            line[i] = (line[i] + [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]) & 0xFF
        prev = line
        row = []
        for x in range(width):
            p = line[x * channels:(x + 1) * channels]
            row.append((p[2], p[1], p[0], p[3] if channels == 4 else 255))
        rows.append(row)
    return width, height, rows


def read_bmp(data):
    assert data[:2] == b"BM", "not a BMP"
    offset, = struct.unpack("<I", data[10:14])
    size, width, height, planes, bits, compression = struct.unpack("<IiiHHI", data[14:34])
    assert planes == 1 and bits in (24, 32) and compression == 0, "unsupported BMP"
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(abs(height)):
        line = data[offset + y * stride:offset + y * stride + width * step]
        rows.append([(line[x * step], line[x * step + 1], line[x * step + 2], line[x * step + 3] if step == 4 else 255)
                     for x in range(width)])
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def main():
    data = open(sys.argv[1], "rb").read()
    width, height, rows = read_png(data) if data[:4] == b"\x89PNG" else read_bmp(data)
    print(width, height)
    for row in rows:
        print(" ".join("%d,%d,%d,%d" % p for p in row))


if __name__ == "__main__":
    main()
