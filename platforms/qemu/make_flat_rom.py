#!/usr/bin/env python3
"""Completes the flat ROM for -bios: the linked image stops one byte short of 4 GiB, so the last
byte of the reset region is appended, and it starts at its lowest section, so the ROM below that
is filled as erased flash (0xFF); the result is exactly the ROM's size."""
import sys

ROM_SIZE = 256 * 1024

def main():
    part, out = sys.argv[1], sys.argv[2]
    data = open(part, "rb").read() + b"\xf4"
    if len(data) > ROM_SIZE:
        sys.exit(f"make_flat_rom: {part}: {len(data)} bytes, more than the ROM's {ROM_SIZE}")
    data = b"\xff" * (ROM_SIZE - len(data)) + data
    open(out, "wb").write(data)

main()
