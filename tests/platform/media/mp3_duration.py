#!/usr/bin/env python3
"""Duration of an MP3 file from its MPEG audio frame headers alone: every frame after an ID3v2 tag
is counted at its samples per frame, except the Xing/Info frame, which carries no sound.
Prints the seconds."""
import sys

BITRATES = {  # kbit/s by (version is MPEG-1, layer)
    (True, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    (False, 3): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def duration(data):
    pos = 0
    if data[:3] == b"ID3" and len(data) >= 10:
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        pos = 10 + size
    samples = 0
    rate = 0
    first = True
    while pos + 4 <= len(data):
        h = int.from_bytes(data[pos:pos + 4], "big")
        version = (h >> 19) & 3
        layer = 4 - ((h >> 17) & 3)
        bitrate_index = (h >> 12) & 15
        rate_index = (h >> 10) & 3
        if (h >> 21) != 0x7FF or version == 1 or layer == 4 or bitrate_index in (0, 15) or rate_index == 3:
            pos += 1  # not a frame header: resynchronise
            continue
        mpeg1 = version == 3
        rate = RATES[version][rate_index]
        bitrate = BITRATES[(mpeg1, layer)][bitrate_index] * 1000
        padding = (h >> 9) & 1
        if layer == 1:
            length = (12 * bitrate // rate + padding) * 4
            per_frame = 384
        else:
            per_frame = 1152 if (layer == 2 or mpeg1) else 576
            length = per_frame // 8 * bitrate // rate + padding
        mono = ((h >> 6) & 3) == 3
        side_info = (17 if mono else 32) if mpeg1 else (9 if mono else 17)
        tag = data[pos + 4 + side_info:pos + 8 + side_info]
        if not (first and tag in (b"Xing", b"Info")):
            samples += per_frame
        first = False
        pos += length
    return samples / rate if rate else 0.0


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print("%.6f" % duration(f.read()))
