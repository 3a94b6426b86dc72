#!/usr/bin/env python3
"""The platform ROM as QEMU maps it, against the memory map (memory_map.inc): the ROM ending at
4 GiB, the firmware volume in its region, the layout-4 firmware descriptor in its region that the
descriptor pointer leads to, its S-CRTM and blob components covering the code and volume regions
with blocks that are the SHA-512 of those bytes, and the reset vector's near jump to the 16-bit
entry.

usage: rom_layout_test.py MEMORY_MAP.inc ROM"""
import hashlib
import os
import struct
import sys
import uuid

SCRTM = uuid.UUID("97E43FB7-2EB9-6E41-8326-45AD0D270091").bytes_le
BLOB = uuid.UUID("67D581A8-B06C-EE4E-8435-2E72D33E45B5").bytes_le


def main():
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[1])))
    from memory_map import read_memory_map

    layout = read_memory_map(sys.argv[1])
    rom_base, rom_size = layout["ROM_BASE"], layout["ROM_SIZE"]
    rom = open(sys.argv[2], "rb").read()
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    def at(address, size):
        offset = address - rom_base
        return rom[offset : offset + size]

    check(rom_base + rom_size == 2**32, f"the memory map's ROM ends at {rom_base + rom_size:#x}")
    check(len(rom) == rom_size, f"ROM of {len(rom)} bytes")
    volume = layout["FIRMWARE_VOLUME_BASE"]
    check(at(volume + 40, 4) == b"_FVH", f"no firmware volume at {volume:#x}")
    (volume_length,) = struct.unpack("<Q", at(volume + 32, 8))
    check(volume_length <= layout["FIRMWARE_VOLUME_SIZE"],
          f"the volume's {volume_length:#x} bytes overrun its region")
    (descriptor,) = struct.unpack("<I", at(layout["DESCRIPTOR_POINTER_ADDRESS"], 4))
    check(descriptor == layout["FIRMWARE_DESCRIPTOR_BASE"],
          f"descriptor pointer {descriptor:#x}, not the descriptor region's")
    d = at(descriptor, 0x4000)
    check(struct.unpack_from("<H", d, 4)[0] == 4, "descriptor layout version")
    components = {}
    for slot in range(32):
        entry = d[0x0C + 256 * slot : 0x0C + 256 * (slot + 1)]
        name = entry[0x89 : 0x89 + 16]
        base, length = struct.unpack_from("<II", entry, 0)
        components[name] = (base, length, entry[8 : 8 + 128])
    for name, label in ((SCRTM, "S-CRTM"), (BLOB, "blob")):
        if name not in components:
            failures.append(f"no {label} component")
            continue
        base, length, block = components[name]
        check(rom_base <= base and base + length <= 2**32, f"{label} {base:#x}+{length:#x}")
        region = at(base, length)
        check(block == hashlib.sha512(region).digest() + bytes(64),
              f"{label} block is not the SHA-512 of {base:#x}+{length:#x}")
    scrtm, blob = components.get(SCRTM), components.get(BLOB)
    if scrtm and blob:
        check(scrtm[0] + scrtm[1] == 2**32, "the S-CRTM region does not reach the reset vector")
        check(blob[0] == volume and blob[1] == layout["FIRMWARE_VOLUME_SIZE"],
              "the blob region is not the volume's")
        check(scrtm[0] == layout["ROM_CODE_BASE"], "the S-CRTM region is not the code region")
        check(not (blob[0] < descriptor + 0x4000 and descriptor < blob[0] + blob[1]) and
              not (scrtm[0] < descriptor + 0x4000 and descriptor < scrtm[0] + scrtm[1]),
              "the descriptor lies inside a region it measures")
    reset = at(layout["RESET_VECTOR_ADDRESS"], 3)
    check(reset[0] == 0xE9, "the reset vector is no near jump")
    # Real mode, CS base 0xFFFF0000: the jump's target is the 16-bit entry, which starts with CLI.
    next_ip = (layout["RESET_VECTOR_ADDRESS"] + 3) & 0xFFFF
    target = 0xFFFF0000 + ((next_ip + struct.unpack("<h", reset[1:3])[0]) & 0xFFFF)
    check(target == layout["ENTRY16_ADDRESS"] and at(target, 1) == b"\xfa",
          f"the reset vector jumps to {target:#x}, not to the entry")
    for failure in failures:
        print(f"FAIL {sys.argv[2]}: {failure}")
    return 1 if failures else 0


sys.exit(main())
