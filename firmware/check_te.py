#!/usr/bin/env python3
"""Checks the TE form of the module against its PE32: both loaded as a loader does at the same
base (one not the linked ImageBase, so that every relocation matters) must hold the same bytes
from the first section to the end of the image and the same entry point.
Usage: check_te.py <image.efi> <image.te>"""
import sys

import image_loading

BASE = 0x00810000


def first_difference(a, b, start):
    for offset in range(start, min(len(a), len(b))):
        if a[offset] != b[offset]:
            return offset
    return None


def main(efi_path, te_path):
    efi = open(efi_path, "rb").read()
    te = open(te_path, "rb").read()
    _, stripped, *_ = image_loading.te_fields(te)
    pe_base, pe_memory, pe_entry, start = image_loading.load_pe32(efi, BASE)
    # The TE header lies where the loaded base minus its shift puts it.
    te_base, te_memory, te_entry, _ = image_loading.load_te(te, BASE - 40 + stripped)
    failures = []
    if te_base != pe_base:
        failures.append("TE base 0x%X differs from PE32 base 0x%X" % (te_base, pe_base))
    if te_entry != pe_entry:
        failures.append("TE entry RVA 0x%X differs from PE32 0x%X" % (te_entry, pe_entry))
    if len(te_memory) != len(pe_memory):
        failures.append("TE image is %d bytes in memory, PE32 %d" % (len(te_memory), len(pe_memory)))
    differing = first_difference(pe_memory, te_memory, start)
    if differing is not None:
        failures.append("loaded TE and PE32 differ first at RVA 0x%X" % differing)
    for failure in failures:
        print("TE check failed: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
