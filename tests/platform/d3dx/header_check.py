"""Reads the headers of a BMP or DDS file with struct alone and prints their fields.

bmp: "type size offset header width height planes bits compression" and, at 32 bits, the four
     channel masks; then the first pixel of the top row as hexadecimal bytes.
dds: "magic size flags height width pitch_or_linear mips pf_size pf_flags fourcc bits" and the
     byte count after the header.
"""
import struct
import sys


def bmp(data):
    kind, size, _, offset = struct.unpack_from("<2sIIL", data, 0)
    header, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    fields = [kind.decode(), size, offset, header, width, height, planes, bits, compression]
    if header >= 108:
        fields += ["%08x" % m for m in struct.unpack_from("<IIII", data, 14 + 40)]
    row = ((width * bits // 8) + 3) & ~3
    top = offset + (abs(height) - 1) * row if height > 0 else offset
    fields.append(data[top:top + bits // 8].hex())
    print(" ".join(str(f) for f in fields))


def dds(data):
    magic = data[:4].decode()
    size, flags, height, width, pitch, _, mips = struct.unpack_from("<IIIIIII", data, 4)
    pf_size, pf_flags, fourcc, bits = struct.unpack_from("<II4sI", data, 76)
    fourcc = fourcc.decode() if pf_flags & 4 else "-"
    print(magic, size, "%x" % flags, height, width, pitch, mips, pf_size, "%x" % pf_flags, fourcc, bits,
          len(data) - 128)


with open(sys.argv[2], "rb") as f:
    contents = f.read()
{"bmp": bmp, "dds": dds}[sys.argv[1]](contents)
