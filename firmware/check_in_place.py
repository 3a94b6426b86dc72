#!/usr/bin/env python3
"""Checks that the module image executes in place: a loader that puts every section at its RVA,
zero-filled to its virtual size, must produce exactly the bytes of the file over the whole
SizeOfImage, so the flash holds at each address the byte the code expects there.
Usage: check_in_place.py <image>"""
import sys

import pefile


def load(pe, data):
    size = pe.OPTIONAL_HEADER.SizeOfImage
    loaded = bytearray(size)
    headers = pe.OPTIONAL_HEADER.SizeOfHeaders
    loaded[:headers] = data[:headers]
    for section in pe.sections:
        virtual = section.Misc_VirtualSize
        raw = min(section.SizeOfRawData, virtual)
        start = section.PointerToRawData
        loaded[section.VirtualAddress:section.VirtualAddress + raw] = data[start:start + raw]
    return loaded


def main(path):
    data = open(path, "rb").read()
    pe = pefile.PE(data=data)
    failures = []
    size = pe.OPTIONAL_HEADER.SizeOfImage
    if pe.OPTIONAL_HEADER.SectionAlignment != pe.OPTIONAL_HEADER.FileAlignment:
        failures.append("section alignment %d differs from file alignment %d" %
                        (pe.OPTIONAL_HEADER.SectionAlignment, pe.OPTIONAL_HEADER.FileAlignment))
    if len(data) < size:
        failures.append("the file is %d bytes, shorter than SizeOfImage %d" % (len(data), size))
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode(errors="replace")
        if section.SizeOfRawData < section.Misc_VirtualSize:
            failures.append("%s has %d bytes in the file for %d in memory" %
                            (name, section.SizeOfRawData, section.Misc_VirtualSize))
        if section.SizeOfRawData and section.PointerToRawData != section.VirtualAddress:
            failures.append("%s lies at file offset 0x%X but RVA 0x%X" %
                            (name, section.PointerToRawData, section.VirtualAddress))
    loaded = load(pe, data)
    differing = [offset for offset in range(min(size, len(data))) if loaded[offset] != data[offset]]
    if differing:
        failures.append("%d bytes of the loaded image differ from the file, the first at 0x%X" %
                        (len(differing), differing[0]))
    for failure in failures:
        print("in-place check failed: " + failure, file=sys.stderr)
    if failures:
        return 1
    print("in-place check passed: %d bytes, loaded image equals the file" % size)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
