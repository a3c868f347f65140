#!/usr/bin/env python3
"""The browser links the page-renderer host's interfaces only: no symbol of the host's sessions,
its application object or its browsers may be in `vek`."""
import re
import subprocess
import sys

HOST_CLASSES = re.compile(r"\bvekc::(CacheVekSession|CacheVekApp|CacheVekAppFactory|Browser|BrowserMonitor|WebBrowser|WebBrowserChrome)\b")


def main():
    symbols = subprocess.run(["nm", "-C", sys.argv[1]], capture_output=True, text=True, check=True).stdout.splitlines()
    if not any(line.endswith(" main") for line in symbols):
        print(f"nm shows no main in {sys.argv[1]}: not a program with symbols")
        return 1
    found = [line for line in symbols if HOST_CLASSES.search(line)]
    for line in found[:40]:
        print(line)
    if found:
        print(f"{len(found)} symbols of the page-renderer host's classes in {sys.argv[1]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
