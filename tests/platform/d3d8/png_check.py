#!/usr/bin/env python3
"""An independent PNG reader and writer (zlib only) for the picture tests.

  png_check.py decode FILE      prints "W H" then one line per row of "r,g,b,a" pixels
  png_check.py encode FILE W H  reads the same text from stdin and writes an 8-bit RGBA PNG
                                whose rows use every filter type in turn
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}


def chunks(data):
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG")
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in " + kind.decode())
        yield kind, body
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(path):
    data = open(path, "rb").read()
    idat = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or color not in CHANNELS or interlace != 0:
                raise ValueError("only 8-bit, non-interlaced grey, RGB and RGBA are read here")
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    bpp = CHANNELS[color]
    stride = width * bpp
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            add = [0, left, up, (left + up) // 2, paeth(left, up, corner)][kind]
            line[i] = (line[i] + add) & 0xFF
        rows.append(line)
        previous = line
    pixels = []
    for line in rows:
        row = []
        for x in range(width):
            p = line[x * bpp:(x + 1) * bpp]
            if color == 0:
                row.append((p[0], p[0], p[0], 255))
            elif color == 4:
                row.append((p[0], p[0], p[0], p[1]))
            elif color == 2:
                row.append((p[0], p[1], p[2], 255))
            else:
                row.append(tuple(p))
        pixels.append(row)
    return width, height, pixels


def encode(path, width, height, pixels):
    stride = width * 4
    raw, previous = b"", bytes(stride)
    for y, row in enumerate(pixels):
        line = bytes(v for pixel in row for v in pixel)
        kind = y % 5
        out = bytearray(stride)
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            predicted = [0, left, up, (left + up) // 2, paeth(left, up, corner)][kind]
            out[i] = (line[i] - predicted) & 0xFF
        raw += bytes([kind]) + bytes(out)
        previous = line

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    if sys.argv[1] == "decode":
        width, height, pixels = decode(sys.argv[2])
        print(width, height)
        for row in pixels:
            print(" ".join(",".join(str(v) for v in p) for p in row))
    elif sys.argv[1] == "encode":
        width, height = int(sys.argv[3]), int(sys.argv[4])
        lines = sys.stdin.read().split("\n")
        pixels = [[tuple(int(v) for v in p.split(",")) for p in line.split()] for line in lines[:height]]
        encode(sys.argv[2], width, height, pixels)


if __name__ == "__main__":
    main()
