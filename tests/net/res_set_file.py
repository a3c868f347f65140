#!/usr/bin/env python3
"""Reads a resource-set file with the independent object-format decoder: each raw envelope in
turn, inflated when its state says compressed, and prints the record inside it as one line:
  IdentifiedCPS contentId
  ResourceSetHeaderCPS contentId typeSet description types
  CompleteResourceCPS type id language timestamp value5 datahex value7 value8 name
"""
import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serialization"))
import cps_decode  # noqa: E402

FIELDS = {
    "IdentifiedCPS": ["contentId"],
    "ResourceSetHeaderCPS": ["contentId", "typeSet", "description", "types"],
    "CompleteResourceCPS": ["type", "id", "language", "timestamp", "value5", "data", "value7", "value8", "name"],
}


def main():
    data = open(sys.argv[1], "rb").read()
    inp = cps_decode.Input(data)
    while inp.pos < len(data):
        envelope = cps_decode.read_object(inp)
        if envelope is None or envelope["class"] != "RawSecurityCppSerializable":
            sys.exit("no raw envelope at %d" % inp.pos)
        payload = bytes.fromhex(envelope["payload"] or "")
        if envelope["state"] != 0:
            payload = zlib.decompress(payload)
            if len(payload) != envelope["originalLength"]:
                sys.exit("inflated %d bytes, announced %d" % (len(payload), envelope["originalLength"]))
        inner = cps_decode.Input(payload)
        record = cps_decode.read_object(inner)
        if record is None or record["class"] not in FIELDS or inner.pos != len(payload):
            sys.exit("unexpected record in envelope")
        values = [str(record[f]).replace(" ", "") for f in FIELDS[record["class"]]]
        print(" ".join([record["class"]] + values))


main()
