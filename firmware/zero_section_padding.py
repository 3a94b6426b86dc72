#!/usr/bin/env python3
"""Zeroes the padding after each section of the linked module image, in place. A loader fills a
section past its virtual size with zeros; executed in place, those addresses hold what the file
holds, so the padding lld-link writes there (int3 after code) must be zero too.
Usage: zero_section_padding.py <image>"""
import sys

import pefile


def main(path):
    data = bytearray(open(path, "rb").read())
    pe = pefile.PE(data=bytes(data))
    for section in pe.sections:
        start = section.PointerToRawData + section.Misc_VirtualSize
        end = section.PointerToRawData + section.SizeOfRawData
        if section.SizeOfRawData > section.Misc_VirtualSize:
            data[start:end] = bytes(end - start)
    open(path, "wb").write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
