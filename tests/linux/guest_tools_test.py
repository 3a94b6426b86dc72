#!/usr/bin/env python3
"""The guest's host-side tools on small fixtures: the initramfs builder (a newc archive that reads
back entry by entry, with the loader, the libraries as files and links, /dev/console, the same
bytes twice) and the channel reader (files exact through CR LF and wrapping, refusals of a
damaged channel, the guest's last word)."""
import gzip
import os
import stat
import subprocess
import sys
import tempfile
import unittest

GUEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "guest")


def read_newc(data):
    """{name: (mode, data, (major, minor))} of a newc archive, up to its trailer."""
    entries, offset = {}, 0
    while True:
        header = data[offset:offset + 110]
        if header[:6] != b"070701":
            raise AssertionError(f"no newc header at {offset}")
        fields = [int(header[6 + 8 * i:14 + 8 * i], 16) for i in range(13)]
        mode, size, name_size = fields[1], fields[6], fields[11]
        name = data[offset + 110:offset + 110 + name_size - 1].decode()
        offset += 110 + name_size
        offset += -offset % 4
        body = data[offset:offset + size]
        offset += size
        offset += -offset % 4
        if name == "TRAILER!!!":
            return entries
        entries[name] = (mode, body, (fields[9], fields[10]))


class Initramfs(unittest.TestCase):
    def make_root(self, root):
        files = {"bin/busybox": b"busybox", "usr/bin/tpm2": b"tpm2",
                 "lib/x86_64-linux-gnu/libc.so.6": b"libc",
                 "usr/lib/x86_64-linux-gnu/libtss2-esys.so.0.0.0": b"esys",
                 "lib/x86_64-linux-gnu/ld-linux-x86-64.so.2": b"loader",
                 "usr/lib/x86_64-linux-gnu/README": b"not a library"}
        for path, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "wb") as f:
                f.write(data)
        os.symlink("libtss2-esys.so.0.0.0",
                   os.path.join(root, "usr/lib/x86_64-linux-gnu/libtss2-esys.so.0"))
        os.makedirs(os.path.join(root, "lib64"))
        os.symlink("/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
                   os.path.join(root, "lib64/ld-linux-x86-64.so.2"))

    def build(self, root, out):
        subprocess.run([sys.executable, "-B", os.path.join(GUEST, "make_initramfs.py"), root,
                        GUEST, out], check=True)
        with open(out, "rb") as f:
            return f.read()

    def test_the_archive_reads_back_with_every_part_of_the_guest(self):
        with tempfile.TemporaryDirectory() as work:
            root = os.path.join(work, "root")
            self.make_root(root)
            first = self.build(root, os.path.join(work, "a.gz"))
            self.assertEqual(first, self.build(root, os.path.join(work, "b.gz")),
                             "the same inputs give the same bytes")
            entries = read_newc(gzip.decompress(first))
        with open(os.path.join(GUEST, "init"), "rb") as f:
            self.assertEqual(entries["init"][1], f.read())
        self.assertTrue(entries["init"][0] & 0o100)
        self.assertIn("bin/collect_evidence.sh", entries)
        self.assertEqual(entries["bin/busybox"][1], b"busybox")
        self.assertEqual(entries["lib64/ld-linux-x86-64.so.2"][1], b"loader",
                         "an absolute link is stored as the file it leads to")
        link = entries["lib/x86_64-linux-gnu/libtss2-esys.so.0"]
        self.assertTrue(stat.S_ISLNK(link[0]))
        self.assertEqual(link[1], b"libtss2-esys.so.0.0.0")
        self.assertEqual(entries["lib/x86_64-linux-gnu/libc.so.6"][1], b"libc")
        self.assertNotIn("lib/x86_64-linux-gnu/README", entries)
        console = entries["dev/console"]
        self.assertTrue(stat.S_ISCHR(console[0]))
        self.assertEqual(console[2], (5, 1))
        for directory in ["proc", "sys", "dev", "tmp"]:
            self.assertTrue(stat.S_ISDIR(entries[directory][0]), directory)

    def test_a_root_without_busybox_is_refused_by_name(self):
        with tempfile.TemporaryDirectory() as work:
            result = subprocess.run([sys.executable, "-B", os.path.join(GUEST, "make_initramfs.py"),
                                     work, GUEST, os.path.join(work, "out.gz")],
                                    capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("has no bin/busybox", result.stderr)


class Channel(unittest.TestCase):
    def receive(self, text):
        with tempfile.TemporaryDirectory() as work:
            channel = os.path.join(work, "channel.txt")
            with open(channel, "w", newline="") as f:
                f.write(text)
            out = os.path.join(work, "out")
            result = subprocess.run([sys.executable, "-B",
                                     os.path.join(GUEST, "receive_evidence.py"), channel, out],
                                    capture_output=True, text=True)
            files = {}
            for name in os.listdir(out) if os.path.isdir(out) else []:
                with open(os.path.join(out, name), "rb") as f:
                    files[name] = f.read()
        return result, files

    def test_files_arrive_exact_through_cr_lf_and_wrapped_lines(self):
        text = ("boot noise\r\n----- begin quote.msg -----\r\n/1RDR4AY\r\nAAEC\r\n"
                "----- end quote.msg -----\r\n----- begin empty -----\r\n----- end empty -----\r\n"
                "----- guest: evidence sent -----\r\n")
        result, files = self.receive(text)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(files, {"quote.msg": b"\xff\x54\x43\x47\x80\x18\x00\x01\x02",
                                 "empty": b""})
        self.assertIn("guest: evidence sent", result.stdout)

    def test_a_damaged_or_unfinished_channel_is_refused(self):
        cases = [
            ("not base64", "----- begin a -----\n%%%%\n----- end a -----\n", "a is not base64"),
            ("cut short", "----- begin a -----\nAAEC\n", "the channel ends inside a"),
            ("the guest's complaint", "----- guest: no TPM (/dev/tpmrm0) -----\n",
             "guest: no TPM (/dev/tpmrm0)"),
            ("nothing at all", "", "guest: sent nothing"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                result, _ = self.receive(text)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
