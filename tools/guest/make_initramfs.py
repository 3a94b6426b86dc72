#!/usr/bin/env python3
"""Builds the guest's initramfs from the unpacked Debian packages (scripts/guest_packages.sh):
busybox from busybox-static, the tpm2 multicall binary of tpm2-tools, every shared library of the
unpacked library packages and the dynamic loader, and the guest's own scripts (/init and
/bin/collect_evidence.sh). The archive is a newc cpio, gzip'd;
the same inputs give the same bytes (sorted entries, owner root, times 0).

usage: make_initramfs.py ROOT GUEST_DIR OUTPUT   (GUEST_DIR: tools/guest)"""
import gzip
import os
import stat
import sys

LIBRARY_DIRS = ["lib/x86_64-linux-gnu", "usr/lib/x86_64-linux-gnu"]
GUEST_LIBRARY_DIR = "lib/x86_64-linux-gnu"
LOADER = "lib64/ld-linux-x86-64.so.2"
DIRECTORIES = ["bin", "dev", "etc", "lib", GUEST_LIBRARY_DIR, "lib64", "proc", "sys", "tmp",
               "usr", "usr/bin"]
CONSOLE = (5, 1)  # /dev/console, opened for /init before devtmpfs is mounted


class Archive:
    """newc entries: directories, files, symbolic links and character devices."""

    def __init__(self):
        self.entries = {}

    def directory(self, path):
        self.entries[path] = (stat.S_IFDIR | 0o755, b"", (0, 0))

    def file(self, path, data, mode=0o755):
        self.entries[path] = (stat.S_IFREG | mode, data, (0, 0))

    def symlink(self, path, target):
        self.entries[path] = (stat.S_IFLNK | 0o777, target.encode(), (0, 0))

    def device(self, path, numbers):
        self.entries[path] = (stat.S_IFCHR | 0o600, b"", numbers)

    def bytes(self):
        out = bytearray()
        for inode, path in enumerate(sorted(self.entries) + ["TRAILER!!!"], start=1):
            mode, data, (major, minor) = self.entries.get(path, (0, b"", (0, 0)))
            name = path.encode() + b"\0"
            fields = [inode if path != "TRAILER!!!" else 0, mode, 0, 0,
                      2 if stat.S_ISDIR(mode) else 1, 0, len(data), 0, 0, major, minor,
                      len(name), 0]
            out += b"070701" + b"".join(b"%08X" % value for value in fields) + name
            out += b"\0" * (-len(out) % 4) + data
            out += b"\0" * (-len(out) % 4)
        return bytes(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def inside(root, path):
    """The file a path under root leads to, its links followed within root: an absolute link
    target is a path of the unpacked tree, never of this machine."""
    for _ in range(40):
        if not os.path.islink(path):
            return path
        target = os.readlink(path)
        path = (os.path.join(root, target.lstrip("/")) if os.path.isabs(target)
                else os.path.join(os.path.dirname(path), target))
    sys.exit(f"make_initramfs.py: {path}: too many links")


def add_libraries(archive, root):
    for library_dir in LIBRARY_DIRS:
        source = os.path.join(root, library_dir)
        if not os.path.isdir(source):
            continue
        for name in sorted(os.listdir(source)):
            path = os.path.join(source, name)
            if ".so" not in name or os.path.isdir(path):
                continue
            guest_path = f"{GUEST_LIBRARY_DIR}/{name}"
            target = os.readlink(path) if os.path.islink(path) else None
            if target is not None and "/" not in target:
                archive.symlink(guest_path, target)
            else:
                archive.file(guest_path, read(inside(root, path)))


def build(root, guest_dir):
    archive = Archive()
    for directory in DIRECTORIES:
        archive.directory(directory)
    archive.device("dev/console", CONSOLE)
    archive.file("init", read(os.path.join(guest_dir, "init")))
    archive.file("bin/collect_evidence.sh", read(os.path.join(guest_dir, "collect_evidence.sh")))
    archive.file("bin/busybox", read(os.path.join(root, "bin/busybox")))
    archive.file("usr/bin/tpm2", read(os.path.join(root, "usr/bin/tpm2")))
    add_libraries(archive, root)
    archive.file(LOADER, read(inside(root, os.path.join(root, LOADER))))
    return gzip.compress(archive.bytes(), compresslevel=9, mtime=0)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    root, guest_dir, output = sys.argv[1:]
    for needed in ["bin/busybox", "usr/bin/tpm2", LOADER]:
        if not os.path.exists(inside(root, os.path.join(root, needed))):
            sys.exit(f"make_initramfs.py: {root} has no {needed}: run scripts/guest_packages.sh")
    data = build(root, guest_dir)
    # Runs side by side replace the file whole, each from a file of its own.
    partial = f"{output}.{os.getpid()}"
    with open(partial, "wb") as f:
        f.write(data)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
