#!/usr/bin/env python3
"""The platform ROM as QEMU maps it: 256 KiB ending at 4 GiB, the firmware volume at its base,
the layout-4 firmware descriptor that the pointer at 0xFFFFFF28 leads to, its S-CRTM and blob
components covering the code and volume regions with blocks that are the SHA-512 of those bytes,
and the reset vector's near jump to the 16-bit entry.

usage: rom_layout_test.py ROM"""
import hashlib
import struct
import sys
import uuid

ROM_BASE = 0xFFFC0000
ROM_SIZE = 0x40000
SCRTM = uuid.UUID("97E43FB7-2EB9-6E41-8326-45AD0D270091").bytes_le
BLOB = uuid.UUID("67D581A8-B06C-EE4E-8435-2E72D33E45B5").bytes_le


def main():
    rom = open(sys.argv[1], "rb").read()
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    def at(address, size):
        offset = address - ROM_BASE
        return rom[offset : offset + size]

    check(len(rom) == ROM_SIZE, f"ROM of {len(rom)} bytes")
    check(at(ROM_BASE + 40, 4) == b"_FVH", "no firmware volume at the ROM's base")
    (descriptor,) = struct.unpack("<I", at(0xFFFFFF28, 4))
    check(ROM_BASE <= descriptor < 2**32 - 0x4000, f"descriptor pointer {descriptor:#x}")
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
        check(ROM_BASE <= base and base + length <= 2**32, f"{label} {base:#x}+{length:#x}")
        region = at(base, length)
        check(block == hashlib.sha512(region).digest() + bytes(64),
              f"{label} block is not the SHA-512 of {base:#x}+{length:#x}")
    scrtm, blob = components.get(SCRTM), components.get(BLOB)
    if scrtm and blob:
        check(scrtm[0] + scrtm[1] == 2**32, "the S-CRTM region does not reach the reset vector")
        check(blob[0] == ROM_BASE, "the blob region is not the volume's")
        check(not (blob[0] < descriptor + 0x4000 and descriptor < blob[0] + blob[1]) and
              not (scrtm[0] < descriptor + 0x4000 and descriptor < scrtm[0] + scrtm[1]),
              "the descriptor lies inside a region it measures")
    reset = at(0xFFFFFFF0, 3)
    check(reset[0] == 0xE9, "the reset vector is no near jump")
    # Real mode, CS base 0xFFFF0000: the jump's target is the 16-bit entry, which starts with CLI.
    target = 0xFFFF0000 + ((0xFFF3 + struct.unpack("<h", reset[1:3])[0]) & 0xFFFF)
    check(at(target, 1) == b"\xfa", f"the reset vector jumps to {target:#x}, not to the entry")
    for failure in failures:
        print(f"FAIL {sys.argv[1]}: {failure}")
    return 1 if failures else 0


sys.exit(main())
