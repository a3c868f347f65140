#!/usr/bin/env python3
"""An independent decoder of the tagged binary object format, used to check what the C++ writer
produces. It knows the class table (tags and bases) and the fields of the classes listed in
FIELDS; a record of any other class can only be named by its tag chain.

  cps_decode.py records FILE   decode the back-to-back records in FILE, print them as JSON
  cps_decode.py chains FILE    FILE holds one record per line in hex; print the class names of
                               each record's tag and base tags, joined by '<'
"""
import json
import struct
import sys

# tag: (class name, base class name or None)
CLASSES = {
    5: ("WibbleWobble", None), 7: ("Event", None), 9: ("Taxi", "Event"),
    17: ("GenerateQuad", "Event"), 18: ("VisitStart", "Event"), 22: ("GrindByQuad", "Event"),
    26: ("LoadFromCache", "Event"), 28: ("MapSearch", "Event"), 30: ("SelectQuad", "Event"),
    32: ("VisitEnd", "Event"), 35: ("LeafChange", "Event"), 36: ("UniverseReply", None),
    37: ("StatsWrapper2", "StatsWrapping"), 38: ("StatsWrapper3", "StatsWrapper2"),
    39: ("SkinToGenerateCPS", None), 40: ("StartStats", "Event"), 41: ("CityChange", "Event"),
    42: ("ClickThrough", "Event"), 43: ("WallSelect", "Event"), 44: ("WallClickThrough", "Event"),
    45: ("EnterCity", "Event"), 46: ("ExitCity", "Event"), 47: ("ExitVek", "Event"),
    48: ("GenerationAttemptCPS", None), 49: ("InitStats", "Event"), 50: ("CppDocument", "CpsString"),
    51: ("CityReply", None), 52: ("Search", "Event"),
    53: ("SignedCppSerializable", "SecurityCppSerializable"),
    55: ("EncryptedCppSerializable", "SecurityCppSerializable"),
    56: ("SecurityCppSerializable", None), 57: ("RequestedResourceCPS", None),
    58: ("CpsString", None), 59: ("PVSetCPS", None), 60: ("StatsWrapping", None),
    61: ("ThumbnailCPS", None), 62: ("ResourceObject", None),
    64: ("RawSecurityCppSerializable", "SecurityCppSerializable"), 65: ("CpsByteArray", None),
    66: ("ResourceReplyCPS", None), 67: ("CityDataChange", "Event"), 68: ("EnterWebview", "Event"),
    69: ("ExitWebview", "Event"), 70: ("MapCategorySelect", "Event"), 71: ("MapChange", "Event"),
    72: ("MapLandmarkSelect", "Event"), 73: ("MapQuadSelect", "Event"), 74: ("MenuSelect", "Event"),
    75: ("MouseClick", "Event"), 76: ("StartStatsPacket", "Event"), 77: ("ErrorReport", "Event"),
    78: ("SkinProblem", "Event"), 85: ("StartTreasureHunt", "Event"),
    86: ("EndTreasureHunt", "Event"), 88: ("EndView", "Event"), 89: ("StartView", "Event"),
    90: ("ByteWrapper", None), 91: ("CpsEventArray", None), 92: ("StatsWrapperMk2", None),
    94: ("PublicKey", None), 95: ("ResourceRequestCPS", None),
    96: ("CompleteResourceCPS", "ResourceCPS"), 97: ("ResourceSummaryCPS", None),
    98: ("ResourceCPS", None), 99: ("ResourceSetHeaderCPS", None), 100: ("IdentifiedCPS", None),
    124: ("CityReply2", None), 150: ("StatsWrapper", "StatsWrapperMk2"),
    164: ("StatsCarrierCPS", None), 167: ("AllocatedSessionIdCPS", None),
    168: ("AllocatedBrowserIdCPS", None), 169: ("ServerToFESStatsCPS", None),
}
TAG_OF = {name: tag for tag, (name, _) in CLASSES.items()}

# The own fields of the classes whose records this decoder can read in full.
FIELDS = {
    "Event": [("time", "int32")],
    "IdentifiedCPS": [("contentId", "int32")],
    "CpsString": [("text", "text")],
    "CppDocument": [],
    "PublicKey": [],
    "ByteWrapper": [("data", "block")],
    "CpsByteArray": [("data", "block")],
    "PVSetCPS": [("data", "block")],
    "CpsEventArray": [("events", "objects")],
}


class Input:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("record ends early at %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))[0]

    def tag(self):
        """The tag, or None for a byte pair that names no tag."""
        b = self.take(1)[0]
        if b < 0x80:
            return b
        d = self.take(1)[0]
        return None if d >= 0x80 else d + 128 * (256 - b)


def read_value(inp, kind):
    if kind == "int32":
        return inp.unpack("i")
    if kind == "text":
        n = inp.unpack("i")
        return inp.take(n).split(b"\0", 1)[0].decode("latin-1")
    if kind == "block":
        if inp.take(1) == b"{":
            return None
        return inp.take(inp.unpack("i")).hex()
    if kind == "objects":
        if inp.take(1) == b"{":
            return None
        return [read_object(inp) for _ in range(inp.unpack("i"))]
    raise ValueError("unknown kind " + kind)


def read_fields(inp, name, out):
    base = CLASSES[TAG_OF[name]][1]
    if base is not None:
        if inp.tag() != TAG_OF[base]:
            raise ValueError("%s lacks its %s base record" % (name, base))
        read_fields(inp, base, out)
    if name not in FIELDS:
        raise ValueError("fields of %s unknown to this decoder" % name)
    for field, kind in FIELDS[name]:
        out[field] = read_value(inp, kind)


def read_object(inp):
    tag = inp.tag()
    if tag not in CLASSES:
        return None
    name = CLASSES[tag][0]
    out = {"class": name}
    read_fields(inp, name, out)
    return out


def chain(inp):
    names = []
    tag = inp.tag()
    while tag in CLASSES:
        name, base = CLASSES[tag]
        names.append(name)
        if base is None:
            break
        tag = inp.tag()
        if tag != TAG_OF[base]:
            raise ValueError("%s lacks its %s base record" % (name, base))
    return "<".join(names)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    if mode == "records":
        inp = Input(data)
        records = []
        while inp.pos < len(data):
            records.append(read_object(inp))
        print(json.dumps(records, sort_keys=True))
    elif mode == "chains":
        for line in data.decode().split():
            print(chain(Input(bytes.fromhex(line))))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
