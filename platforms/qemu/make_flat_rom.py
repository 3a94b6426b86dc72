#!/usr/bin/env python3
"""Completes the flat ROM for -bios from the linked platform code and the firmware volume.

The ROM is 256 KiB ending at 4 GiB: the firmware volume from its first byte (128 KiB region), the
layout-4 firmware descriptor at 0xFFFE0000 (16 KiB region), the platform code from 0xFFFE4000 to
the reset vector. The linked image stops one byte short of 4 GiB (lld refuses a section that ends
at 2^32), so the last byte of the reset region is appended. Unused flash is erased (0xFF).

The descriptor names two components that are real regions of this ROM: the S-CRTM (the platform
code region, reset vector included) and the firmware blob (the volume region). Each component's
128-byte block, the bytes the end-of-PEI measurements hash, holds the SHA-512 digest of the
component's bytes followed by zeros, so those measurements change with the flash contents. The
linker script puts the descriptor's address in the pointer at 0xFFFFFF28.

usage: make_flat_rom.py LINKED.bin OUT.bin [VOLUME.fv]"""
import hashlib
import struct
import sys
import uuid

ROM_BASE = 0xFFFC0000
ROM_SIZE = 256 * 1024
VOLUME_REGION = 128 * 1024
DESCRIPTOR_ADDRESS = 0xFFFE0000
CODE_BASE = 0xFFFE4000
DESCRIPTOR_POINTER = 0xFFFFFF28

# Layout 4 of the firmware descriptor.
DESCRIPTOR_SIZE = 0x4000
LAYOUT_VERSION_OFFSET = 0x04
COMPONENTS_OFFSET = 0x000C
COMPONENT_ENTRY_SIZE = 256
COMPONENT_BLOCK_OFFSET = 0x08
COMPONENT_BLOCK_SIZE = 128
COMPONENT_NAME_OFFSET = 0x89
VERSION_PART1_OFFSET = 0x200C
VERSION_PART2_OFFSET = 0x2024
SCRTM_NAME = uuid.UUID("97E43FB7-2EB9-6E41-8326-45AD0D270091").bytes_le
BLOB_NAME = uuid.UUID("67D581A8-B06C-EE4E-8435-2E72D33E45B5").bytes_le
VERSION_PART1 = b"QEMU q35 ROM 1.0"
VERSION_PART2 = b"measured-boot-pei platform ROM for QEMU q35".ljust(56, b"\0")


def fail(message):
    sys.exit(f"make_flat_rom: {message}")


def offset(address):
    return address - ROM_BASE


def component(base, length, block, name):
    entry = bytearray(COMPONENT_ENTRY_SIZE)
    struct.pack_into("<II", entry, 0, base, length)
    entry[COMPONENT_BLOCK_OFFSET : COMPONENT_BLOCK_OFFSET + COMPONENT_BLOCK_SIZE] = block.ljust(
        COMPONENT_BLOCK_SIZE, b"\0"
    )
    entry[COMPONENT_NAME_OFFSET : COMPONENT_NAME_OFFSET + 16] = name
    return entry


def descriptor(rom):
    scrtm_length = (1 << 32) - CODE_BASE
    scrtm = hashlib.sha512(rom[offset(CODE_BASE) :]).digest()
    blob = hashlib.sha512(rom[: VOLUME_REGION]).digest()
    d = bytearray(DESCRIPTOR_SIZE)
    struct.pack_into("<H", d, LAYOUT_VERSION_OFFSET, 4)
    d[COMPONENTS_OFFSET : COMPONENTS_OFFSET + COMPONENT_ENTRY_SIZE] = component(
        CODE_BASE, scrtm_length, scrtm, SCRTM_NAME
    )
    second = COMPONENTS_OFFSET + COMPONENT_ENTRY_SIZE
    d[second : second + COMPONENT_ENTRY_SIZE] = component(ROM_BASE, VOLUME_REGION, blob, BLOB_NAME)
    d[VERSION_PART1_OFFSET : VERSION_PART1_OFFSET + 16] = VERSION_PART1
    d[VERSION_PART2_OFFSET : VERSION_PART2_OFFSET + 56] = VERSION_PART2
    return d


def main():
    if len(sys.argv) not in (3, 4):
        fail(__doc__.splitlines()[-1])
    part, out = sys.argv[1], sys.argv[2]
    code = open(part, "rb").read() + b"\xf4"
    if len(code) > (1 << 32) - CODE_BASE:
        fail(f"{part}: {len(code)} bytes of platform code, more than its region")
    volume = open(sys.argv[3], "rb").read() if len(sys.argv) == 4 else b""
    if len(volume) > VOLUME_REGION:
        fail(f"{sys.argv[3]}: {len(volume)} bytes, more than the volume region of {VOLUME_REGION}")
    rom = bytearray(b"\xff" * ROM_SIZE)
    rom[: len(volume)] = volume
    rom[ROM_SIZE - len(code) :] = code
    pointer = offset(DESCRIPTOR_POINTER)
    if struct.unpack_from("<I", rom, pointer)[0] != DESCRIPTOR_ADDRESS:
        fail(f"{part}: the pointer at {DESCRIPTOR_POINTER:#x} does not lead to the descriptor")
    rom[offset(DESCRIPTOR_ADDRESS) : offset(DESCRIPTOR_ADDRESS) + DESCRIPTOR_SIZE] = descriptor(rom)
    open(out, "wb").write(rom)


main()
