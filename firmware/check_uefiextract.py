#!/usr/bin/env python3
"""Checks the module's FFS file and a volume fvtool builds with a reader the project did not
write, Debian's UEFIExtract. It exits 0 even for a bad checksum, so its messages and its report
are judged: apart from the warning of a volume without a Volume Top File it must print nothing.
- The FFS file, wrapped unchanged in a volume made here, yields an image section equal to the
  image the FFS file was made from.
- In a volume built by fvtool at BASE, the image section equals `fvtool rebase` of that image to
  its flash address, and loaded at its own base it holds what the original image holds when a
  loader relocates it there; `fvtool list` agrees with the report on files and sections.
Usage: check_uefiextract.py <UEFIExtract> <fvtool> <file.ffs> <image in it> <work dir>"""
import json
import os
import shutil
import struct
import subprocess
import sys
import uuid

import image_loading

BASE = 0xFFF00000
VOLUME_SIZE = 0x10000
BLOCK = 0x1000
FFS2 = bytes.fromhex("78E58C8C3D8A1C4F9935896185C32DD3")
ACCEPTED = "parse: not a single Volume Top File is found, the image may be corrupted"
FILE_TYPES = {"PEIM": "PEI module", "FFS_PAD": "Pad"}
SECTION_TYPES = {"PEI_DEPEX": "PEI dependency", "RAW": "Raw", "TE": "TE image",
                 "PE32": "PE32 image", "USER_INTERFACE": "UI", "VERSION": "Version"}


def checksum8(data):
    return (-sum(data)) & 0xFF


def pad_file(size):
    header = bytearray(b"\xFF" * 16 + struct.pack("<BBBB", 0, 0, 0xF0, 0) +
                       size.to_bytes(3, "little") + b"\x00")
    header[16] = checksum8(header)
    header[17] = 0xAA
    header[23] = 0xF8
    return bytes(header) + b"\xFF" * (size - 24)


def wrap_in_volume(ffs):
    """A volume holding the FFS file as it is, its data on a 128-byte boundary."""
    attributes = 0x00000002 | 0x00000004 | 0x00000400 | 0x00000800 | (7 << 16)
    header = bytearray(b"\x00" * 16 + FFS2 + struct.pack("<QIIHHHBB", VOLUME_SIZE, 0x4856465F,
                                                         attributes, 72, 0, 0, 0, 2))
    header += struct.pack("<IIII", VOLUME_SIZE // BLOCK, BLOCK, 0, 0)
    words = struct.unpack("<36H", header)
    struct.pack_into("<H", header, 50, (-sum(words)) & 0xFFFF)
    volume = bytes(header) + pad_file(32) + ffs
    return volume + b"\xFF" * (VOLUME_SIZE - len(volume))


def run_uefiextract(tool, volume, arguments, failures):
    result = subprocess.run([tool, volume] + arguments, capture_output=True, text=True)
    for line in (result.stdout + result.stderr).splitlines():
        if line.strip() and line.strip() != ACCEPTED:
            failures.append("UEFIExtract on %s: %s" % (os.path.basename(volume), line.strip()))


def report_rows(volume):
    rows = []
    for line in open(volume + ".report.txt").read().splitlines()[1:]:
        cells = [cell.strip() for cell in line.split("|")]
        if len(cells) >= 6:
            rows.append(cells)
    return rows


def extract_image(tool, volume, guid, section_type, work, failures):
    out = os.path.join(work, os.path.basename(volume) + ".image")
    shutil.rmtree(out, ignore_errors=True)
    run_uefiextract(tool, volume, [guid, "-o", out, "-m", "body", "-t", "%02X" % section_type],
                    failures)
    path = os.path.join(out, "body.bin")
    return open(path, "rb").read() if os.path.exists(path) else None


def compare_listing(listing, rows, failures):
    files = [(int(r[2], 16), int(r[3], 16), r[1], r[5]) for r in rows if r[0] == "File"]
    listed = [(f["offset"], f["size"], FILE_TYPES.get(f["type"], f["type"]), f["name"])
              for f in listing["files"]]
    if len(files) != len(listed):
        failures.append("fvtool lists %d files, UEFIExtract %d" % (len(listed), len(files)))
    for (offset, size, kind, name), (l_offset, l_size, l_kind, l_name) in zip(files, listed):
        if (offset, size, kind) != (l_offset, l_size, l_kind):
            failures.append("file at 0x%X: UEFIExtract %s of 0x%X bytes at 0x%X, fvtool %s of 0x%X "
                            "bytes at 0x%X" % (offset, kind, size, offset, l_kind, l_size, l_offset))
        if kind != "Pad" and l_name not in name:
            failures.append("file at 0x%X: UEFIExtract names it %s, fvtool %s" % (offset, name,
                                                                               l_name))
    sections = [(int(r[2], 16), int(r[3], 16), r[1]) for r in rows if r[0] == "Section"]
    listed = [(s["offset"], s["size"], SECTION_TYPES.get(s["type"], s["type"]))
              for f in listing["files"] for s in f["sections"]]
    if sections != listed:
        failures.append("sections differ: UEFIExtract %s, fvtool %s" % (sections, listed))


def main(uefiextract, fvtool, ffs_path, image_path, work):
    os.makedirs(work, exist_ok=True)
    failures = []
    ffs = open(ffs_path, "rb").read()
    image = open(image_path, "rb").read()
    is_te = image[:2] == b"VZ"
    section_type = 0x12 if is_te else 0x10
    guid = str(uuid.UUID(bytes_le=ffs[:16])).upper()

    wrapped = os.path.join(work, "wrapped.fv")
    open(wrapped, "wb").write(wrap_in_volume(ffs))
    run_uefiextract(uefiextract, wrapped, ["report"], failures)
    if extract_image(uefiextract, wrapped, guid, section_type, work, failures) != image:
        failures.append("the image section of %s is not %s" % (ffs_path, image_path))

    volume = os.path.join(work, "volume.fv")
    expected = os.path.join(work, "rebased.image")
    try:
        run_fvtool([fvtool, "build", ffs_path, "--base", hex(BASE), "--size", hex(VOLUME_SIZE),
                    "-o", volume])
        run_uefiextract(uefiextract, volume, ["report"], failures)
        listing = json.loads(run_fvtool([fvtool, "list", "--json", volume]))
        compare_listing(listing, report_rows(volume), failures)
        address = BASE + next(f for f in listing["files"] if f["name"] == guid)["image"]["offset"]
        run_fvtool([fvtool, "rebase", image_path, "--address", hex(address), "-o", expected])
    except subprocess.CalledProcessError as error:
        failures.append(error.stderr.strip())
        return report(failures)
    extracted = extract_image(uefiextract, volume, guid, section_type, work, failures)
    if extracted != open(expected, "rb").read():
        failures.append("the image section in the volume is not fvtool's rebased image")
    elif extracted is not None:
        load = image_loading.load_te if is_te else image_loading.load_pe32
        rebased, original = load(extracted, address), load(image, address)
        start = original.sections_start
        if rebased.memory[start:] != original.memory[start:]:
            failures.append("the rebased image does not hold at its flash address what a loader "
                            "makes of the original there")
        if extracted == image:
            failures.append("the image in the volume was not rebased")
    return report(failures)


def run_fvtool(arguments):
    return subprocess.run(arguments, capture_output=True, text=True, check=True).stdout


def report(failures):
    for failure in failures:
        print("UEFIExtract check failed: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
