#!/usr/bin/env python3
"""An independent decoder and generator of the tagged binary object format, used to check what
the C++ writer produces and to feed the C++ reader. It knows the class table (tags and bases)
and the fields of the classes listed in FIELDS; a record of any other class can only be named by
its tag chain.

  cps_decode.py records FILE   decode the back-to-back records in FILE, print them as JSON
  cps_decode.py chains FILE    FILE holds one record per line in hex; print the class names of
                               each record's tag and base tags, joined by '<'
  cps_decode.py ordinals FILE  FILE holds back-to-back records whose k-th field (base fields
                               first) holds k; print "CLASS ok" or the fields that do not
  cps_decode.py batch FILE     FILE holds back-to-back raw envelopes (payloads inflated with zlib
                               when their state says compressed), each around a CpsByteArray whose
                               bytes are back-to-back records; print each envelope's records as a
                               JSON line
  cps_decode.py random SEED COUNT CLASS...
                               print COUNT random records of each CLASS, "CLASS HEX" a line
"""
import json
import random
import struct
import sys
import zlib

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


def _entries(count):
    fields = []
    for i in range(1, count + 1):
        fields += [("entryValue%d" % i, "int64"), ("entryFlag%d" % i, "bool"),
                   ("entryCount%d" % i, "int32")]
    return fields


_REPLY_HEAD = [("status", "int32"), ("serverTypes", "arr32"), ("serverTimestamps", "arr64"),
               ("unknownTypes", "arr32"), ("cacheSet", "int32"), ("value6", "int32"),
               ("language", "int32"), ("value8", "int64"), ("checkpointTime", "int64"),
               ("value10", "int64"), ("value11", "int64")]
_REPLY_ENTRIES = [("entryTypes", "arr32"), ("value14", "arr32"), ("entryByteCounts", "arr32"),
                  ("entryFlags", "arr32"), ("announcedTypes", "arr32"), ("announcedIds", "arr32"),
                  ("value19", "arr64"), ("currentTypes", "arr32"), ("currentIds", "arr32"),
                  ("value22", "arr32"), ("value23", "int32"), ("value24", "int32")]
_REPLY_TAIL = [("value25", "int64"), ("value26", "int32"), ("replyFlags", "int64")]

# The own fields of the classes whose records this decoder can read in full, in wire order.
FIELDS = {
    "Event": [("time", "int32")],
    "CpsEventArray": [("events", "objects")],
    # statistics events
    "WibbleWobble": [
        ("id", "uint32as64"), ("numbersA", "arr32"), ("valueA", "int32"), ("smallValue", "char16"),
        ("textA", "text"), ("ratioA", "float32"), ("numbersB", "arr32"), ("textB", "text"),
        ("valueB", "int32"), ("valueC", "int32"), ("ratioB", "float32"), ("ratioC", "float32")],
    "Taxi": [
        ("target", "int32"), ("newDestination", "bool"), ("distanceA", "float32"),
        ("distanceB", "float32"), ("startLeaf", "int16"), ("rideStartDistance", "float32"),
        ("startCode", "byte"), ("startFlag", "bool"), ("endCode", "byte"), ("flag3", "bool"),
        ("rideDistance", "float32"), ("rideMs", "int32"), ("value1", "int32"), ("value2", "int32"),
        ("flag4", "bool"), ("taxiKind", "byte"), ("taxiStatus", "byte"), ("endLeaf", "int16")],
    "GenerateQuad": [
        ("id1", "int32"), ("quadId", "int32"), ("heading", "byte"), ("heading2", "byte"),
        ("quadDistance", "float32"), ("speed", "byte"), ("leaf", "int16"), ("generateMs", "int32"),
        ("code1", "byte"), ("result", "byte"), ("waited", "bool"), ("waitMs", "int32"),
        ("value1", "int32")],
    "VisitStart": [
        ("cpuMHz", "int32"), ("freeDiskKB", "int32"), ("videoMemoryKB", "int32"),
        ("pageFileKB", "int32"), ("count1", "int16"), ("spare", "int16"), ("colourBits", "byte"),
        ("filterCaps", "int32"), ("maxTextureWidth", "int32"), ("maxTextureHeight", "int32"),
        ("startValue", "int32"), ("processorVendor", "text"), ("displayText", "text")],
    "GrindByQuad": [
        ("quadId", "int32"), ("value1", "int32"), ("flag1", "bool"), ("distanceA", "float32"),
        ("distanceB", "float32"), ("speed", "byte"), ("leaf", "int16"), ("heading", "byte"),
        ("bearing", "byte")],
    "LoadFromCache": [
        ("value1", "int32"), ("quadId", "int32"), ("heading", "byte"), ("bearing", "byte"),
        ("quadDistance", "float32"), ("speed", "byte"), ("leaf", "int16"), ("loadMs", "int32"),
        ("code1", "byte")],
    "MapSearch": [("query", "text"), ("code1", "byte"), ("short1", "int16")],
    "SelectQuad": [
        ("quadId", "int32"), ("newQuad", "bool"), ("distanceA", "float32"),
        ("distanceB", "float32"), ("markLeaf", "int16"), ("markDistance", "float32"),
        ("markCode", "byte"), ("markFlag", "bool"), ("code2", "byte"), ("flag3", "bool"),
        ("moveDistance", "float32"), ("moveMs", "int32"), ("value1", "int32"),
        ("selectedBy", "byte"), ("hitU", "float32"), ("hitV", "float32"), ("markHeading", "byte"),
        ("markBearing", "byte")],
    "VisitEnd": [
        ("cpuMHz", "int32"), ("freeDiskKB", "int32"), ("videoMemoryKB", "int32"),
        ("pageFileKB", "int32"), ("count1", "int16"), ("spare", "int16"), ("colourBits", "byte"),
        ("filterCaps", "int32"), ("maxTextureWidth", "int32"), ("maxTextureHeight", "int32"),
        ("processorName", "text"), ("displayText", "text"), ("value1", "int32"),
        ("value2", "int32"), ("averageCacheLoadMs", "int32"), ("averageGenerateMs", "int32"),
        ("rate", "int16"), ("durationA", "int32"), ("durationB", "int32"), ("durationC", "int32"),
        ("entryIds", "arr32"), ("entryMs", "arr32"), ("entryValues", "arr16")],
    "LeafChange": [
        ("firstVisit", "bool"), ("speed", "byte"), ("moveMode", "byte"), ("sameLeaf", "bool"),
        ("leaf", "int16"), ("previousLeaf", "int16"), ("sinceLastMs", "int32"),
        ("heading", "byte")],
    "StartStats": [
        ("value1", "int32"), ("stamp1", "int64"), ("stamp2", "int64"), ("value2", "int32"),
        ("value3", "int32"), ("value4", "int32"), ("numbers", "arr32"), ("stamps1", "arr64"),
        ("stamps2", "arr64")],
    "CityChange": [
        ("name", "text"), ("value1", "int32"), ("value2", "int32"), ("numbers", "arr32"),
        ("stamps1", "arr64"), ("stamps2", "arr64"), ("stamps3", "arr64"), ("stamps4", "arr64"),
        ("data", "block"), ("numbers2", "arr32")],
    "ClickThrough": [("quadId", "int32"), ("linkText", "text")],
    "WallSelect": [
        ("quadId", "int32"), ("value1", "int32"), ("value2", "int32"), ("flag1", "bool"),
        ("flag2", "bool"), ("byMouse", "bool"), ("hitU", "float32"), ("hitV", "float32")],
    "WallClickThrough": [
        ("quadId", "int32"), ("value1", "int32"), ("value2", "int32"), ("flag1", "bool"),
        ("flag2", "bool"), ("hitU", "float32"), ("hitV", "float32")],
    "EnterCity": [
        ("previousCity", "int32"), ("previousPlace", "int64"), ("previousPlaceName", "text")],
    "ExitCity": [
        ("wallSelects", "int32"), ("wallClickThroughs", "int32"), ("value3", "int32"),
        ("value4", "int64"), ("text", "text"), ("durationA", "int32"), ("durationB", "int32"),
        ("durationC", "int32")],
    "ExitVek": [
        ("sessionSeconds", "int32"), ("cityIds", "arr32"), ("wallSelects", "arr32"),
        ("wallClickThroughs", "arr32"), ("citySeconds", "arr32")],
    "InitStats": [
        ("stamp1", "int64"), ("startTimeMs", "int64"), ("timeOffsetMs", "int64"),
        ("stamp2", "int64"), ("clientVersion", "int32"), ("value1", "int32")],
    "Search": [
        ("query", "text"), ("short1", "int16"), ("clickedEntry", "int32"),
        ("clickedEntryValue", "int32")],
    "CityDataChange": [
        ("name", "text"), ("value0", "int32"), ("stampA1", "int64"), ("stampA2", "int64"),
        ("codeA", "byte"), ("valueA", "int32"), ("stampB1", "int64"), ("stampB2", "int64"),
        ("codeB", "byte"), ("valueB", "int32"), ("stampC1", "int64"), ("stampC2", "int64"),
        ("codeC", "byte"), ("valueC", "int32"), ("stampD1", "int64"), ("stampD2", "int64"),
        ("codeD", "byte"), ("valueD", "int32"), ("stampE1", "int64"), ("stampE2", "int64"),
        ("codeE", "byte"), ("valueE", "int32"), ("stampF1", "int64"), ("stampF2", "int64"),
        ("codeF", "byte"), ("valueF", "int32")],
    "EnterWebview": [
        ("quadId", "int32"), ("firstEntry", "bool"), ("distanceA", "float32"),
        ("distanceB", "float32"), ("leaf", "int16"), ("groundDistance", "float32"),
        ("quadCode", "int16"), ("quadFlag", "bool"), ("entryKind", "byte"), ("pointX", "float32"),
        ("pointY", "float32"), ("bearing", "byte"), ("heading", "byte")],
    "ExitWebview": [
        ("quadId", "int32"), ("firstEntry", "bool"), ("distanceB", "float32"),
        ("distanceA", "float32"), ("leaf", "int16"), ("webviewMs", "int32"), ("code1", "byte"),
        ("code2", "byte")],
    "MapCategorySelect": [("viewMode", "byte"), ("category", "int32")],
    "MapChange": [
        ("flag1", "bool"), ("distanceA", "float32"), ("distanceB", "float32"), ("leaf", "int16"),
        ("code1", "byte"), ("code2", "byte"), ("code3", "byte"), ("code4", "byte"),
        ("changed", "byte")],
    "MapLandmarkSelect": [("code1", "byte"), ("value1", "int32")],
    "MapQuadSelect": [("viewMode", "byte"), ("quad", "int32")],
    "MenuSelect": [("menuCommand", "byte")],
    "MouseClick": [
        ("viewMode", "byte"), ("mouseX", "int16"), ("mouseY", "int16"), ("flag1", "bool")],
    "ErrorReport": [
        ("messageId", "int16"), ("majorCode", "int32"), ("minorCode", "int32"), ("text", "text")],
    "SkinProblem": [
        ("value1", "int32"), ("value2", "int32"), ("speed", "byte"), ("code1", "byte"),
        ("flag1", "bool"), ("flag2", "bool"), ("flag3", "bool"), ("flag4", "bool")],
    "StartTreasureHunt": [("value1", "int32"), ("value2", "int32")],
    "EndTreasureHunt": [
        ("value1", "int32"), ("value2", "int32"), ("value3", "int32"), ("value4", "int32"),
        ("code1", "byte"), ("code2", "byte"), ("flag1", "bool"), ("short1", "int16"),
        ("short2", "int16"), ("value5", "int32"), ("text", "text")],
    "EndView": [
        ("value1", "int32"), ("flag1", "bool"), ("speed", "byte"), ("moveMode", "byte"),
        ("code1", "byte"), ("code2", "byte"), ("viewMs", "int32"), ("value2", "int32"),
        ("heading", "byte")],
    "StartView": [
        ("value1", "int32"), ("flag1", "bool"), ("flag2", "bool"), ("speed", "byte"),
        ("moveMode", "byte"), ("distanceA", "float32"), ("distanceB", "float32"),
        ("code1", "byte"), ("flag3", "bool"), ("heading", "byte"), ("bearing", "byte")],
    # statistics carriers
    "StatsWrapping": [
        ("value1", "int32"), ("value2", "int32"), ("value3", "int32"), ("stamp1", "int64"),
        ("stamp2", "int64"), ("stamp3", "int64"), ("stamp4", "int64"), ("text", "text"),
        ("value4", "int32"), ("flag1", "bool"), ("data", "block")],
    "StatsWrapper2": [
        ("value5", "int32"), ("value6", "int32"), ("flag2", "bool"), ("flag3", "bool")],
    "StatsWrapper3": [("value7", "int32")],
    "StatsWrapperMk2": [
        ("value1", "int32"), ("value2", "int32"), ("value3", "int32"), ("stamp1", "int64"),
        ("stamp2", "int64"), ("stamp3", "int64"), ("stamp4", "int64"), ("text", "text"),
        ("value4", "int32"), ("flag1", "bool"), ("value5", "int32"), ("value6", "int32"),
        ("flag2", "bool"), ("flag3", "bool"), ("value7", "int32"), ("numbers", "arr32"),
        ("data", "block")],
    "StatsWrapper": [
        ("flagA", "bool"), ("flagB", "bool"), ("flagC", "bool"), ("flagD", "bool"),
        ("flagE", "bool"), ("flagF", "bool"), ("value8", "int32"), ("flagG", "bool"),
        ("stamp5", "int64"), ("flagH", "bool"), ("stamp6", "int64"), ("flagI", "bool"),
        ("stamp7", "int64"), ("flagJ", "bool"), ("stamp8", "int64"), ("flagK", "bool"),
        ("stamp9", "int64"), ("flagL", "bool"), ("stamp10", "int64"), ("flagM", "bool"),
        ("value9", "int32"), ("flagN", "bool"), ("value10", "int32"), ("flagO", "bool"),
        ("value11", "int32"), ("flagP", "bool"), ("value12", "int32"), ("text2", "text")],
    "StatsCarrierCPS": [
        ("value1", "int32"), ("value2", "int32"), ("text1", "text"), ("text2", "text"),
        ("flag1", "bool"), ("flag2", "bool"), ("flag3", "bool"), ("value3", "int32"),
        ("value4", "int32"), ("value5", "int32"), ("stamp1", "int64"), ("stamp2", "int64"),
        ("stamp3", "int64"), ("value6", "int32"), ("value7", "int32"), ("flag4", "bool"),
        ("numbers1", "arr32"), ("stamps1", "arr64"), ("stamps2", "arr64"), ("stamp4", "int64"),
        ("data", "block"), ("value8", "int32"), ("stamp5", "int64"), ("value9", "int32"),
        ("stamp6", "int64"), ("stamp7", "int64"), ("numbers2", "arr32"), ("numbers3", "arr32"),
        ("numbers4", "arr32"), ("value10", "int32")],
    "ServerToFESStatsCPS": [
        ("value1", "int32"), ("value2", "int32"), ("value3", "int32"), ("value4", "int32"),
        ("stamp1", "int64"), ("value5", "int32"), ("flag1", "bool"), ("stamp2", "int64"),
        ("value6", "int32"), ("numbers1", "arr32"), ("numbers2", "arr32"), ("numbers3", "arr32")],
    "StartStatsPacket": [
        ("value1", "int32"), ("stamp1", "int64"), ("stamp2", "int64"), ("value2", "int32"),
        ("stamp3", "int64"), ("stamp4", "int64"), ("stamp5", "int64"), ("stamp6", "int64"),
        ("stamp7", "int64"), ("value3", "int32")],
    # envelopes
    "SecurityCppSerializable": [("state", "byte"), ("originalLength", "int32"), ("payload", "block")],
    "RawSecurityCppSerializable": [],
    "SignedCppSerializable": [("signature", "block")],
    "EncryptedCppSerializable": [("keyBlock", "block")],
    # resource request and replies
    "RequestedResourceCPS": [
        ("version", "int32"), ("cacheSet", "int32"), ("language", "int32"),
        ("requestTime", "int64"), ("browserId", "int64"), ("sessionId", "int64"),
        ("userId", "int32"), ("sequence", "int32"), ("identify", "int32"), ("types", "arr32"),
        ("timestamps", "arr64"), ("value12", "int32"), ("value13", "int32"),
        ("value14", "int64"), ("value15", "int32"), ("value16", "int64")],
    "ResourceReplyCPS": _REPLY_HEAD + [("value12", "int32")] + _REPLY_ENTRIES + _REPLY_TAIL,
    "ResourceSummaryCPS": (_REPLY_HEAD + [("value12", "arr32")] + _REPLY_ENTRIES
                           + [("value24b", "int32")] + _REPLY_TAIL),
    "ResourceRequestCPS": [
        ("value1", "int32"), ("value2", "int32"), ("value3", "int32"), ("value4", "int64"),
        ("value5", "int64"), ("value6", "int64"), ("value7", "int32"), ("value8", "int32"),
        ("value9", "arr32"), ("value10", "arr64"), ("value11", "arr64"), ("value12", "int32"),
        ("value13", "int32"), ("value14", "int32"), ("value15", "int64"), ("value16", "int32"),
        ("value17", "int64")],
    # resources
    "ResourceCPS": [("type", "int32"), ("id", "int32"), ("language", "int32"),
                    ("timestamp", "int64"), ("value5", "int32"), ("data", "block")],
    "CompleteResourceCPS": [("value7", "int32"), ("value8", "int32"), ("name", "text")],
    "ResourceObject": [("value1", "int32"), ("value2", "int32"), ("value3", "int32"),
                       ("value4", "block"), ("value5", "int32"), ("value6", "block")],
    "ThumbnailCPS": [("value1", "int32"), ("value2", "int64"), ("value3", "int32"),
                     ("value4", "byte"), ("data", "block")],
    # resource-set file records
    "IdentifiedCPS": [("contentId", "int32")],
    "ResourceSetHeaderCPS": [("contentId", "int32"), ("typeSet", "int32"),
                             ("description", "text"), ("types", "arr32")],
    # carriers of bytes and text
    "ByteWrapper": [("data", "block")],
    "CpsByteArray": [("data", "block")],
    "PVSetCPS": [("data", "block")],
    "CpsString": [("text", "text")],
    "CppDocument": [],
    "PublicKey": [],
    # server records
    "UniverseReply": [("value1", "char16"), ("value2", "int64"), ("value3", "int64"),
                      ("value4", "int64"), ("value5", "int64"), ("value6", "bool")],
    "CityReply": ([("value1", "int32"), ("value2", "int32"), ("value3", "int64")] + _entries(6)
                  + [("value4", "int32"), ("value5", "int32")]),
    "CityReply2": ([("value%d" % i, "int32") for i in range(1, 6)] + [("value6", "int64")]
                   + _entries(7) + [("value7", "int32")]),
    "AllocatedSessionIdCPS": [("value1", "int64"), ("value2", "int64"), ("text", "text"),
                              ("value3", "int64")],
    "AllocatedBrowserIdCPS": [("value1", "int64"), ("text", "text"), ("value2", "int64")],
    "SkinToGenerateCPS": ([("value1", "int64")] + [("value%d" % i, "int32") for i in range(2, 13)]
                          + [("text", "text"), ("data", "block")]),
    "GenerationAttemptCPS": ([("value1", "int64")] + [("value%d" % i, "int32") for i in range(2, 6)]
                             + [("value6", "float32"), ("value7", "float32")]
                             + [("block%d" % i, "block") for i in range(1, 6)]),
}

NUMBER_FORMATS = {"byte": "B", "bool": "B", "int16": "h", "char16": "H", "int32": "i",
                  "int64": "q", "float32": "f"}
ARRAY_FORMATS = {"arr16": "h", "arr32": "i", "arr64": "q"}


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
    if kind == "bool":
        return inp.unpack("B") == 1
    if kind == "char16":
        return inp.unpack("H") & 0xFF
    if kind == "uint32as64":
        return inp.unpack("Q") & 0xFFFFFFFF
    if kind == "float32":
        return inp.take(4).hex()  # the bit pattern, so that any value compares exactly
    if kind in NUMBER_FORMATS:
        return inp.unpack(NUMBER_FORMATS[kind])
    if kind == "text":
        n = inp.unpack("i")
        return inp.take(n).split(b"\0", 1)[0].decode("latin-1")
    if kind == "block":
        if inp.take(1) == b"{":
            return None
        return inp.take(inp.unpack("i")).hex()
    if kind in ARRAY_FORMATS:
        if inp.take(1) == b"{":
            return None
        return [inp.unpack(ARRAY_FORMATS[kind]) for _ in range(inp.unpack("i"))]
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


def read_records(data):
    inp = Input(data)
    records = []
    while inp.pos < len(data):
        records.append(read_object(inp))
    return records


def unwrap_batch(inp):
    """The bytes of the CpsByteArray inside the raw envelope at the input's position."""
    envelope = read_object(inp)
    if envelope is None or envelope["class"] != "RawSecurityCppSerializable":
        raise ValueError("no raw envelope at %d" % inp.pos)
    payload = bytes.fromhex(envelope["payload"] or "")
    if envelope["state"] != 0:
        payload = zlib.decompress(payload)
        if len(payload) != envelope["originalLength"]:
            raise ValueError("inflated %d bytes, announced %d" % (len(payload), envelope["originalLength"]))
    inner = Input(payload)
    array = read_object(inner)
    if array is None or array["class"] != "CpsByteArray" or inner.pos != len(payload):
        raise ValueError("the envelope holds no lone CpsByteArray")
    return bytes.fromhex(array["data"] or "")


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


def all_fields(name):
    """The fields of the class's whole record, base fields first."""
    base = CLASSES[TAG_OF[name]][1]
    return (all_fields(base) if base is not None else []) + FIELDS[name]


def tag_bytes(tag):
    return bytes([tag]) if tag < 128 else bytes([0xFF, tag - 128])


def random_value(rng, kind):
    """A value whose record a faithful reader and writer give back byte for byte: bools are 0 or
    1, char16 and uint32as64 have zero high halves, texts hold no NUL, present blocks and arrays
    are not empty, and floats are no NaN."""
    if kind == "bool":
        return struct.pack("<B", rng.randint(0, 1))
    if kind == "byte":
        return struct.pack("<B", rng.randint(0, 255))
    if kind == "char16":
        return struct.pack("<H", rng.randint(0, 255))
    if kind == "uint32as64":
        return struct.pack("<Q", rng.choice([0, 0xFFFFFFFF, rng.getrandbits(32)]))
    if kind == "float32":
        while True:
            bits = rng.getrandbits(32)
            if (bits >> 23) & 0xFF != 0xFF:
                return struct.pack("<I", bits)
    if kind in ("int16", "int32", "int64"):
        width = {"int16": 16, "int32": 32, "int64": 64}[kind]
        value = rng.choice([0, -1, -(1 << (width - 1)), (1 << (width - 1)) - 1,
                            rng.randint(-(1 << (width - 1)), (1 << (width - 1)) - 1)])
        return struct.pack("<" + NUMBER_FORMATS[kind], value)
    if kind == "text":
        text = bytes(rng.randint(1, 255) for _ in range(rng.choice([0, 1, rng.randint(2, 40)])))
        return struct.pack("<i", len(text)) + text
    if kind == "block":
        if rng.random() < 0.25:
            return b"{"
        data = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 40)))
        return b"z" + struct.pack("<i", len(data)) + data
    if kind in ARRAY_FORMATS:
        if rng.random() < 0.25:
            return b"{"
        count = rng.randint(1, 6)
        element = {"arr16": "int16", "arr32": "int32", "arr64": "int64"}[kind]
        return b"z" + struct.pack("<i", count) + b"".join(
            random_value(rng, element) for _ in range(count))
    raise ValueError("no random values of kind " + kind)


def random_record(rng, name):
    """The class's tag, its base's complete record, then its own fields."""
    out = tag_bytes(TAG_OF[name])
    base = CLASSES[TAG_OF[name]][1]
    if base is not None:
        out += random_record(rng, base)
    return out + b"".join(random_value(rng, kind) for _, kind in FIELDS[name])


def ordinal_value(kind, k):
    """What a record holds in its k-th field when every field is filled with its own number."""
    if kind == "text":
        return str(k)
    if kind == "block":
        return "%02x" % k
    if kind in ARRAY_FORMATS:
        return [k]
    if kind == "float32":
        return struct.pack("<f", k).hex()
    if kind == "bool":
        return k % 2 == 1
    return k


def check_ordinals(record):
    """'ok', or the fields that do not hold their own number."""
    wrong = []
    for k, (field, kind) in enumerate(all_fields(record["class"]), start=1):
        if record.get(field) != ordinal_value(kind, k):
            wrong.append("%s=%r" % (field, record.get(field)))
    return "ok" if not wrong else " ".join(wrong)


def main():
    mode = sys.argv[1]
    if mode == "random":
        rng = random.Random(int(sys.argv[2]))
        for name in sys.argv[4:]:
            for _ in range(int(sys.argv[3])):
                print(name, random_record(rng, name).hex())
        return
    path = sys.argv[2]
    with open(path, "rb") as f:
        data = f.read()
    if mode == "records":
        print(json.dumps(read_records(data), sort_keys=True))
    elif mode == "ordinals":
        inp = Input(data)
        while inp.pos < len(data):
            record = read_object(inp)
            print(record["class"], check_ordinals(record))
    elif mode == "batch":
        inp = Input(data)
        while inp.pos < len(data):
            print(json.dumps(read_records(unwrap_batch(inp)), sort_keys=True))
    elif mode == "chains":
        for line in data.decode().split():
            print(chain(Input(bytes.fromhex(line))))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
