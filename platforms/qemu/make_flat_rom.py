#!/usr/bin/env python3
"""Completes the flat ROM for -bios from the linked platform code and the firmware volume.

The linked image stops one byte short of 4 GiB (lld refuses a section that ends at 2^32), so the
last byte of the reset region is appended; the ROM below the linked code is erased flash (0xFF);
the firmware volume, when given, fills the ROM from its first byte. The result is exactly the
ROM's size.

usage: make_flat_rom.py LINKED.bin OUT.bin [VOLUME.fv]"""
import sys

ROM_SIZE = 256 * 1024
VOLUME_REGION = 128 * 1024


def fail(message):
    sys.exit(f"make_flat_rom: {message}")


def main():
    if len(sys.argv) not in (3, 4):
        fail(__doc__.splitlines()[-1])
    part, out = sys.argv[1], sys.argv[2]
    code = open(part, "rb").read() + b"\xf4"
    if len(code) > ROM_SIZE - VOLUME_REGION:
        fail(f"{part}: {len(code)} bytes of platform code, more than its region")
    volume = open(sys.argv[3], "rb").read() if len(sys.argv) == 4 else b""
    if len(volume) > VOLUME_REGION:
        fail(f"{sys.argv[3]}: {len(volume)} bytes, more than the volume region of {VOLUME_REGION}")
    rom = bytearray(b"\xff" * ROM_SIZE)
    rom[: len(volume)] = volume
    rom[ROM_SIZE - len(code) :] = code
    open(out, "wb").write(rom)


main()
