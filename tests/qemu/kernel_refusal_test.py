#!/usr/bin/env python3
"""The ROM's refusal of a -kernel file that is not a bzImage, through QEMU itself: the PEI boot
completes and dumps as without -kernel, then the hand-off stops with "qemurom: error kernel: ..."
and the platform error's status. No -initrd: QEMU refuses an initrd with such a kernel on its own.
No TPM either: the refusal comes before the TPM matters.

usage: kernel_refusal_test.py --rom ROM --work DIR"""
import argparse
import os
import subprocess
import sys

PLATFORM_ERROR_STATUS = 37
# 8 KiB of zeros: no setup-header signature; QEMU takes it as an old kernel of four setup
# sectors and hands its first 2560 bytes to the ROM as the setup.
NOT_A_BZIMAGE = bytes(8192)
REFUSAL = "qemurom: error kernel: not a bzImage: the setup header has no HdrS signature"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rom", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    kernel = os.path.join(args.work, "not_a_bzimage")
    console = os.path.join(args.work, "console.txt")
    with open(kernel, "wb") as out:
        out.write(NOT_A_BZIMAGE)
    if os.path.exists(console):
        os.remove(console)
    command = ["timeout", "60", "qemu-system-x86_64", "-machine", "q35", "-cpu", "qemu64",
               "-m", "128", "-bios", args.rom, "-nographic", "-no-reboot", "-monitor", "none",
               "-serial", "none", "-device", "isa-debugcon,iobase=0x402,chardev=dbg",
               "-chardev", f"file,id=dbg,path={console}",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
               "-kernel", kernel, "-append", "console=ttyS0"]
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True).returncode
    lines = open(console, encoding="utf-8", errors="replace").read().splitlines()
    failures = []
    if status != PLATFORM_ERROR_STATUS:
        failures.append(f"QEMU exited with {status}, not the platform error's {PLATFORM_ERROR_STATUS}")
    if "mb: end 0" not in lines:
        failures.append("the PEI boot's dump did not complete before the hand-off")
    elif lines[lines.index("mb: end 0") + 1:] != [REFUSAL]:
        failures.append(f"after the dump the console shows {lines[lines.index('mb: end 0') + 1:]}, "
                        f"not [{REFUSAL!r}]")
    for failure in failures:
        print(f"kernel_refusal_test: {failure} (console: {console})", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
