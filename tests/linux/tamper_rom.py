#!/usr/bin/env python3
"""Makes the tampered ROM of the attestation tests: one byte of the platform code region changed
where the boot does not execute it (a letter of a message the ROM prints only when a PEIM calls a
service it does not provide), and the descriptor's S-CRTM block recomputed as a rebuilt release
would carry it (the SHA-512 of the region's bytes), so that the module's PCR 0 measurement of
that block changes. With --stale-block the block is left as it was: the module measures the
descriptor's blocks, not the region, so PCR 0 keeps its value, and only the ROM layout check
(tests/qemu/rom_layout_test.py) names the stale block.

usage: tamper_rom.py MEMORY_MAP.inc ROM OUT [--stale-block] [--text TEXT]"""
import argparse
import hashlib
import os
import struct
import sys
import uuid

# The layout-4 descriptor's component entries, as platforms/qemu/make_flat_rom.py writes them.
COMPONENTS_OFFSET = 0x0C
COMPONENT_ENTRY_SIZE = 256
COMPONENT_SLOTS = 32
COMPONENT_BLOCK_OFFSET = 0x08
COMPONENT_NAME_OFFSET = 0x89
SCRTM_NAME = uuid.UUID("97E43FB7-2EB9-6E41-8326-45AD0D270091").bytes_le
UNEXECUTED_TEXT = "is not provided"


def fail(message):
    sys.exit(f"tamper_rom.py: {message}")


def scrtm_block_offset(rom, layout):
    """The offset in the ROM of the S-CRTM component's 128-byte block."""
    descriptor = layout["FIRMWARE_DESCRIPTOR_BASE"] - layout["ROM_BASE"]
    for slot in range(COMPONENT_SLOTS):
        entry = descriptor + COMPONENTS_OFFSET + COMPONENT_ENTRY_SIZE * slot
        if rom[entry + COMPONENT_NAME_OFFSET:entry + COMPONENT_NAME_OFFSET + 16] == SCRTM_NAME:
            base, length = struct.unpack_from("<II", rom, entry)
            if base != layout["ROM_CODE_BASE"] or base + length != 1 << 32:
                fail(f"the S-CRTM component is {base:#x}+{length:#x}, not the code region")
            return entry + COMPONENT_BLOCK_OFFSET
    fail("the descriptor names no S-CRTM component")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("memory_map")
    parser.add_argument("rom")
    parser.add_argument("out")
    parser.add_argument("--stale-block", action="store_true")
    parser.add_argument("--text", default=UNEXECUTED_TEXT)
    args = parser.parse_args()
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.abspath(args.memory_map)))
    from memory_map import read_memory_map

    layout = read_memory_map(args.memory_map)
    with open(args.rom, "rb") as f:
        rom = bytearray(f.read())
    code = layout["ROM_CODE_BASE"] - layout["ROM_BASE"]
    text = args.text.encode()
    found = rom.find(text, code)
    if found < 0 or rom.find(text, found + 1) >= 0:
        fail(f"{args.rom}: the text {args.text!r} is not in the code region exactly once")
    rom[found] ^= 0x20  # the letter's case
    changed = layout["ROM_BASE"] + found
    if not args.stale_block:
        block = scrtm_block_offset(rom, layout)
        rom[block:block + 64] = hashlib.sha512(rom[code:]).digest()
    with open(args.out, "wb") as f:
        f.write(rom)
    what = "left stale" if args.stale_block else "recomputed"
    print(f"tamper_rom.py: {args.out}: byte {changed:#x} of {args.text!r} changed, "
          f"the S-CRTM block {what}")


if __name__ == "__main__":
    main()
