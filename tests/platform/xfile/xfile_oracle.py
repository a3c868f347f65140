#!/usr/bin/env python3
"""An independent view of .x text files, written from the public format description.

  count FILE              prints "Type N" for the data objects of the listed types
  binary FILE OUT BITS    re-encodes a text .x file as binary with 32- or 64-bit floats
  zip FILE OUT            MSZIP-compresses a .x file (text -> tzip, binary -> bzip)
  twins FILE DIR          writes bin32.x, bin64.x, bzip.x (of bin64.x), tzip.x and tzip_sync.x
                          (blocks without the final-block mark) into DIR
"""
import re
import struct
import sys
import zlib

TOKEN = re.compile(
    rb'(?P<comment>(//|#)[^\n]*)|(?P<string>"[^"]*")|(?P<guid><[^>]*>)|(?P<punct>[{}\[\];,])'
    rb'|(?P<word>[^\s{}\[\]<>;,"#]+)')

COUNTED = ["Frame", "Mesh", "SkinWeights", "AnimationSet", "Animation", "AnimationKey"]


def tokens(data):
    for match in TOKEN.finditer(data):
        kind = match.lastgroup
        if kind != "comment":
            yield kind, match.group(kind)


def count(path):
    data = open(path, "rb").read()[16:]
    toks = list(tokens(data))
    counts = {name: 0 for name in COUNTED}
    i = 0
    while i < len(toks):
        kind, text = toks[i]
        if kind == "word" and text == b"template":
            # Skip the declaration up to its closing brace.
            while toks[i] != ("punct", b"}"):
                i += 1
            i += 1
            continue
        if kind == "word" and not re.match(rb"^[-+.0-9]", text):
            # "Type {" or "Type name {" opens a data object; "{ name }" is a reference.
            if i + 1 < len(toks) and toks[i + 1] == ("punct", b"{"):
                if text.decode() in counts:
                    counts[text.decode()] += 1
                i += 2
                continue
            if i + 2 < len(toks) and toks[i + 1][0] == "word" and toks[i + 2] == ("punct", b"{"):
                if text.decode() in counts:
                    counts[text.decode()] += 1
                i += 3
                continue
        i += 1
    for name in COUNTED:
        print(name, counts[name])


KEYWORDS = {b"template": 31, b"WORD": 40, b"DWORD": 41, b"FLOAT": 42, b"DOUBLE": 43, b"CHAR": 44, b"UCHAR": 45,
            b"SWORD": 46, b"SDWORD": 47, b"STRING": 49, b"array": 52}
PUNCT = {b"{": 10, b"}": 11, b"[": 14, b"]": 15, b",": 19, b";": 20}


def guid_bytes(text):
    parts = text.strip(b"<> ").decode().split("-")
    data4 = bytes.fromhex(parts[3] + parts[4])
    return struct.pack("<IHH", int(parts[0], 16), int(parts[1], 16), int(parts[2], 16)) + data4


def is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def binary(path, out, bits):
    data = open(path, "rb").read()
    body = bytearray()
    numbers = []  # pending run of data values: (is_float, value)

    def flush():
        at = 0
        while at < len(numbers):
            is_float = numbers[at][0]
            run = []
            while at < len(numbers) and numbers[at][0] == is_float:
                run.append(numbers[at][1])
                at += 1
            if is_float:
                fmt = "<%d%s" % (len(run), "d" if bits == 64 else "f")
                body.extend(struct.pack("<HI", 7, len(run)) + struct.pack(fmt, *run))
            else:
                body.extend(struct.pack("<HI", 6, len(run)) + struct.pack("<%dI" % len(run), *[v & 0xFFFFFFFF for v in run]))
        numbers.clear()

    in_template = 0
    for kind, text in tokens(data[16:]):
        if kind == "word" and text == b"template":
            flush()
            in_template = 1
            body.extend(struct.pack("<H", 31))
            continue
        if in_template:
            if kind == "guid":
                body.extend(struct.pack("<H", 5) + guid_bytes(text))
            elif kind == "punct":
                body.extend(struct.pack("<H", PUNCT[text]))
                if text == b"{":
                    in_template += 1
                elif text == b"}":
                    in_template -= 1
                    if in_template == 1:
                        in_template = 0
            elif text.strip(b".") == b"":
                body.extend(struct.pack("<HHH", 18, 18, 18))
            elif text in KEYWORDS:
                body.extend(struct.pack("<H", KEYWORDS[text]))
            elif is_number(text):
                body.extend(struct.pack("<HI", 3, int(text)))
            else:
                body.extend(struct.pack("<HI", 1, len(text)) + text)
            continue
        if kind == "word" and is_number(text):
            is_float = any(c in text for c in b".eE")
            numbers.append((is_float, float(text) if is_float else int(text)))
            continue
        if kind == "punct" and text in (b",", b";"):
            continue
        flush()
        if kind == "string":
            inner = text[1:-1]
            body.extend(struct.pack("<HI", 2, len(inner)) + inner + struct.pack("<H", 20))
        elif kind == "guid":
            body.extend(struct.pack("<H", 5) + guid_bytes(text))
        elif kind == "punct":
            body.extend(struct.pack("<H", PUNCT[text]))
        else:
            body.extend(struct.pack("<HI", 1, len(text)) + text)
    flush()
    header = data[:8] + b"bin " + (b"0064" if bits == 64 else b"0032")
    open(out, "wb").write(header + bytes(body))


def mszip(path, out, final=True):
    data = open(path, "rb").read()
    header, body = data[:16], data[16:]
    kind = b"tzip" if header[8:12] == b"txt " else b"bzip"
    packed = bytearray(header[:8] + kind + header[12:16])
    packed.extend(struct.pack("<I", len(data)))
    previous = b""
    for at in range(0, len(body), 32768):
        block = body[at:at + 32768]
        compressor = zlib.compressobj(9, zlib.DEFLATED, -15, zdict=previous) if previous else \
            zlib.compressobj(9, zlib.DEFLATED, -15)
        # Without the final-block mark when asked: some writers end each block with a sync flush.
        deflated = compressor.compress(block) + compressor.flush(zlib.Z_FINISH if final else zlib.Z_SYNC_FLUSH)
        packed.extend(struct.pack("<HH", len(block), len(deflated) + 2) + b"CK" + deflated)
        previous = block
    open(out, "wb").write(bytes(packed))


if __name__ == "__main__":
    if sys.argv[1] == "count":
        count(sys.argv[2])
    elif sys.argv[1] == "binary":
        binary(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    elif sys.argv[1] == "zip":
        mszip(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "twins":
        folder = sys.argv[3]
        binary(sys.argv[2], folder + "/bin32.x", 32)
        binary(sys.argv[2], folder + "/bin64.x", 64)
        mszip(folder + "/bin64.x", folder + "/bzip.x")
        mszip(sys.argv[2], folder + "/tzip.x")
        mszip(sys.argv[2], folder + "/tzip_sync.x", final=False)
