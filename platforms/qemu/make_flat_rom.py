#!/usr/bin/env python3
"""Completes the flat ROM for -bios from the linked platform code and the firmware volume.

The ROM's layout comes from memory_map.inc: the firmware volume from the ROM's first byte, the
layout-4 firmware descriptor in its region after it, the platform code from the code base to the
reset vector at the top of 4 GiB. The linked image stops one byte short of 4 GiB (lld refuses a
section that ends at 2^32), so the last byte of the reset region is appended. Unused flash is
erased (0xFF).

The descriptor names two components that are real regions of this ROM: the S-CRTM (the platform
code region, reset vector included) and the firmware blob (the volume region). Each component's
128-byte block, the bytes the end-of-PEI measurements hash, holds the SHA-512 digest of the
component's bytes followed by zeros, so those measurements change with the flash contents. The
linker script puts the descriptor's address in the pointer.

usage: make_flat_rom.py MEMORY_MAP.inc LINKED.bin OUT.bin [VOLUME.fv]"""
import hashlib
import struct
import sys
import uuid

sys.dont_write_bytecode = True
from memory_map import read_memory_map  # noqa: E402 (beside this script)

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


def component(base, length, block, name):
    entry = bytearray(COMPONENT_ENTRY_SIZE)
    struct.pack_into("<II", entry, 0, base, length)
    entry[COMPONENT_BLOCK_OFFSET : COMPONENT_BLOCK_OFFSET + COMPONENT_BLOCK_SIZE] = block.ljust(
        COMPONENT_BLOCK_SIZE, b"\0"
    )
    entry[COMPONENT_NAME_OFFSET : COMPONENT_NAME_OFFSET + 16] = name
    return entry


def descriptor(rom, layout):
    code_base, volume_base = layout["ROM_CODE_BASE"], layout["FIRMWARE_VOLUME_BASE"]
    volume_size = layout["FIRMWARE_VOLUME_SIZE"]
    code_offset = code_base - layout["ROM_BASE"]
    volume_offset = volume_base - layout["ROM_BASE"]
    scrtm = hashlib.sha512(rom[code_offset:]).digest()
    blob = hashlib.sha512(rom[volume_offset : volume_offset + volume_size]).digest()
    d = bytearray(DESCRIPTOR_SIZE)
    struct.pack_into("<H", d, LAYOUT_VERSION_OFFSET, 4)
    d[COMPONENTS_OFFSET : COMPONENTS_OFFSET + COMPONENT_ENTRY_SIZE] = component(
        code_base, (1 << 32) - code_base, scrtm, SCRTM_NAME
    )
    second = COMPONENTS_OFFSET + COMPONENT_ENTRY_SIZE
    d[second : second + COMPONENT_ENTRY_SIZE] = component(volume_base, volume_size, blob, BLOB_NAME)
    d[VERSION_PART1_OFFSET : VERSION_PART1_OFFSET + 16] = VERSION_PART1
    d[VERSION_PART2_OFFSET : VERSION_PART2_OFFSET + 56] = VERSION_PART2
    return d


def main():
    if len(sys.argv) not in (4, 5):
        fail(__doc__.splitlines()[-1])
    layout = read_memory_map(sys.argv[1])
    part, out = sys.argv[2], sys.argv[3]
    rom_base, rom_size = layout["ROM_BASE"], layout["ROM_SIZE"]

    def offset(address):
        return address - rom_base

    if layout["FIRMWARE_DESCRIPTOR_SIZE"] < DESCRIPTOR_SIZE:
        fail(f"{sys.argv[1]}: the descriptor region is smaller than a layout-4 descriptor")
    code = open(part, "rb").read() + b"\xf4"
    if len(code) > (1 << 32) - layout["ROM_CODE_BASE"]:
        fail(f"{part}: {len(code)} bytes of platform code, more than its region")
    volume = open(sys.argv[4], "rb").read() if len(sys.argv) == 5 else b""
    volume_size = layout["FIRMWARE_VOLUME_SIZE"]
    if len(volume) > volume_size:
        fail(f"{sys.argv[4]}: {len(volume)} bytes, more than the volume region of {volume_size}")
    rom = bytearray(b"\xff" * rom_size)
    volume_at = offset(layout["FIRMWARE_VOLUME_BASE"])
    rom[volume_at : volume_at + len(volume)] = volume
    rom[rom_size - len(code) :] = code
    pointer, descriptor_at = layout["DESCRIPTOR_POINTER_ADDRESS"], layout["FIRMWARE_DESCRIPTOR_BASE"]
    if struct.unpack_from("<I", rom, offset(pointer))[0] != descriptor_at:
        fail(f"{part}: the pointer at {pointer:#x} does not lead to the descriptor")
    rom[offset(descriptor_at) : offset(descriptor_at) + DESCRIPTOR_SIZE] = descriptor(rom, layout)
    open(out, "wb").write(rom)


main()
