#!/usr/bin/env python3
"""Reads a file of group packets (16-byte header, then the payload) with the struct module alone
and prints one line per packet, so the C++ writer is checked against an independent reader."""
import struct
import sys


def text(payload, at):
    (n,) = struct.unpack_from("<H", payload, at)
    raw = payload[at + 2:at + 2 + n]
    return raw.split(b"\0")[0].decode("utf-8"), at + 2 + n


def main():
    data = open(sys.argv[1], "rb").read()
    at = 0
    while at < len(data):
        version, kind, length, flags, sender, target = struct.unpack_from("<BBHIIi", data, at)
        payload = data[at + 16:at + 16 + length]
        at += 16 + length
        head = f"type={kind} version={version} len={length} flags={flags} sender={sender} target={target}"
        if kind in (2, 13):
            value, _ = text(payload, 0)
            print(f"{head} text={value!r}")
        elif kind == 3:
            version_, user = struct.unpack_from("<II", payload, 0)
            nick, _ = text(payload, 8)
            print(f"{head} client={version_} user={user} nick={nick!r}")
        elif kind == 0:
            client, group, browser, bits, city, target_user = struct.unpack_from("<IIqIII", payload, 0)
            pos = 28
            texts = []
            for _ in range(5):
                value, pos = text(payload, pos)
                texts.append(value)
            print(f"{head} client={client} group={group} browser={browser} mode={bits & 3} "
                  f"create={bits >> 6 & 1} a={bits >> 7 & 1} b={bits >> 8 & 1} c={bits >> 9 & 1} "
                  f"adult={bits >> 31 & 1} city={city} target_user={target_user} texts={texts}")
        elif kind == 11:
            px, py, lx, ly, city, quad, view, bits = struct.unpack_from("<iiiiIIBB", payload, 0)
            vx, vy = struct.unpack_from("<ii", payload, 26) if length >= 34 else (0, 0)
            print(f"{head} pos=({px / 1000},{py / 1000}) look=({lx / 1000},{ly / 1000}) city={city} "
                  f"quad={quad} view={view} bits={bits} vel=({vx / 1000},{vy / 1000})")
        elif kind == 12:
            event, origin, count = struct.unpack_from("<BBH", payload, 0)
            pos = 4
            params = []
            for _ in range(count):
                name, pos = text(payload, pos)
                vtype, vlen = struct.unpack_from("<BH", payload, pos)
                value = payload[pos + 3:pos + 3 + vlen]
                pos += 3 + vlen
                if vtype == 0:
                    value = value.decode("utf-16-le").rstrip("\0")
                elif vtype == 1:
                    (value,) = struct.unpack("<i", value)
                elif vtype == 3:
                    (value,) = struct.unpack("<f", value)
                params.append(f"{name}:{vtype}:{vlen}:{value!r}")
            print(f"{head} event={event} origin={origin} params={params}")
        else:
            print(f"{head} payload={payload.hex()}")


main()
