#!/usr/bin/env python3
"""Independent decoder of the binary storage-box file, for the tests.

Prints the root box as JSON: a list of [type name, value] pairs, nested boxes as ["BOX", [...]].
Text is UTF-16LE up to its NUL; BIN bytes print as hex.
"""
import json
import struct
import sys

NAMES = {0: "STR", 1: "INT", 2: "I64", 3: "FL", 4: "DB", 5: "BIN"}


def read_box(data, pos):
    (count,) = struct.unpack_from("<i", data, pos)
    pos += 4
    out = []
    for _ in range(count):
        type_code, is_box = struct.unpack_from("<iB", data, pos)
        pos += 5
        if is_box:
            nested, pos = read_box(data, pos)
            out.append(["BOX", nested])
            continue
        (length,) = struct.unpack_from("<i", data, pos)
        pos += 4
        raw = data[pos:pos + length]
        if len(raw) != length:
            raise ValueError("value cut short")
        pos += length
        name = NAMES.get(type_code, "NAN")
        if type_code == 0:
            if length % 2 or raw[-2:] != b"\0\0":
                raise ValueError("text without terminator")
            value = raw[:-2].decode("utf-16-le")
        elif type_code == 1:
            (value,) = struct.unpack("<i", raw)
        elif type_code == 2:
            (value,) = struct.unpack("<q", raw)
        elif type_code == 3:
            (value,) = struct.unpack("<f", raw)
        elif type_code == 4:
            (value,) = struct.unpack("<d", raw)
        else:
            value = raw.hex()
        out.append([name, value])
    return out, pos


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:12] != "_BIN_\0".encode("utf-16-le"):
        raise ValueError("not a binary storage file")
    root, end = read_box(data, 12)
    if end != len(data):
        raise ValueError("%d bytes after the root box" % (len(data) - end))
    print(json.dumps(root, ensure_ascii=True))


if __name__ == "__main__":
    main()
