#!/usr/bin/env python3
"""Linux booted from the project's QEMU platform ROM, attested: each case runs scripts/linux.sh
(enrolment, reference values, the boot with its own swtpm and QEMU, the guest's evidence, the
verifier) and asserts the verifier's lines and exit status.

With --benchmark it runs every case and prints its wall time and its parts, taken from the
console lines as they arrive: the host's preparation (reference values, enrolment) until the ROM
prints, the ROM until it enters the kernel, the kernel until /init, the guest's collection until
it sent its evidence, and the host's checks.

usage: linux_boot_test.py CASE --linux-sh PATH --mbsim PATH --verifier PATH --rom ROM
                          --memory-map memory_map.inc --scenarios DIR --work DIR
       linux_boot_test.py --benchmark ..."""
import argparse
import os
import shutil
import subprocess
import sys
import time
from dataclasses import dataclass, field

ATTESTED = ("attested: the log Linux read replays to the quoted PCRs, which equal the ROM's "
            "reference values")
ALL_CHECKS = [
    "the log Linux read is the log of the ROM's dump, byte for byte",
    "the log replays to the PCRs Linux read, by mbsim's and tpm2_eventlog's replay",
    "the quote is signed by the enrolled attestation key over the nonce",
    "the quoted PCRs are the log's replay",
    "PCRs 0-7 of every bank equal the ROM's reference values",
]
TOOLS = os.path.dirname(os.path.abspath(__file__))


@dataclass
class Case:
    options: list  # scripts/linux.sh's scenario and shorthands
    status: int
    verdict: str  # the start of the last line
    failed: list = field(default_factory=list)  # the checks that fail
    lines: list = field(default_factory=list)  # further lines the output holds
    tamper: list = None  # tamper_rom.py's options: the case boots that ROM
    layout_refusal: str = ""  # what the ROM layout check says of that ROM; empty: it passes


def reference_lines(banks):
    return [f"PCR 0 ({bank}) is " for bank in banks]


CASES = {
    "tis_four_banks": Case([], 0, ATTESTED, lines=["32 PCRs of sha1, sha256, sha384, sha512"]),
    "crb_four_banks": Case(["--crb"], 0, ATTESTED),
    "tis_sha256": Case(["--banks", "sha256"], 0, ATTESTED, lines=["8 PCRs of sha256"]),
    # The module reallocates swtpm's four banks to SHA-256 and SHA-384 and resets the platform
    # before the kernel; the quote covers the two banks the TPM then has.
    "bank_reallocation": Case(["scenarios/bank_reallocation.json"], 0, ATTESTED,
                              lines=["16 PCRs of sha256, sha384"]),
    # A message byte changed and the S-CRTM block recomputed: the chain holds, PCR 0 does not
    # equal the genuine ROM's reference, and the verifier names the S-CRTM event.
    "tampered_rom": Case([], 3, "rejected: PCR 0 (sha1) is ",
                         failed=["PCRs 0-7 of every bank equal the ROM's reference values"],
                         lines=[", the reference's event 1 EV_S_CRTM_VERSION has "]
                         + reference_lines(["sha1", "sha256", "sha384", "sha512"]),
                         tamper=[]),
    # The same byte with the block left stale: the module measures the descriptor's blocks, so
    # PCR 0 is the genuine one (tests/qemu/rom_layout_test.py names the stale block).
    "stale_descriptor_block": Case([], 0, ATTESTED, tamper=["--stale-block"],
                                   layout_refusal="S-CRTM block is not the SHA-512 of"),
}


def option_paths(case, args):
    return [os.path.join(args.scenarios, option[len("scenarios/"):])
            if option.startswith("scenarios/") else option for option in case.options]


def run_case(name, case, args, watch=False):
    """The failures of one case, and its timings when watched (then quietly)."""
    work = os.path.join(args.work, name)
    shutil.rmtree(work, ignore_errors=True)  # the marks are of this run's consoles only
    os.makedirs(args.work, exist_ok=True)
    rom = args.rom
    if case.tamper is not None:
        rom = os.path.join(args.work, f"{name}.bin")
        subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "tamper_rom.py"),
                        args.memory_map, args.rom, rom] + case.tamper, check=True,
                       stdout=subprocess.DEVNULL)
    failures = []
    if case.tamper is not None:
        layout = subprocess.run([sys.executable, "-B", os.path.join(TOOLS, "..", "qemu",
                                                                    "rom_layout_test.py"),
                                 args.memory_map, rom], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        refused = layout.returncode != 0
        if refused != bool(case.layout_refusal) or case.layout_refusal not in layout.stdout:
            failures.append(f"the ROM layout check says {layout.stdout.strip()!r}")
    command = [args.linux_sh] + option_paths(case, args) + [
        "--rom", rom, "--mbsim", args.mbsim, "--verifier", args.verifier, "--dir", work]
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True)
    marks = watch_consoles(process, work, started) if watch else {}
    output, _ = process.communicate(timeout=300)
    marks["done"] = time.monotonic() - started
    if not watch:
        print(output)
    last = output.rstrip("\n").split("\n")[-1]
    if not last.startswith(case.verdict):
        failures.append(f"the last line is {last!r}, not {case.verdict!r}...")
    if process.returncode != case.status:
        failures.append(f"linux.sh exited {process.returncode}, not {case.status}")
    for claim in ALL_CHECKS:
        expected = "FAILED  " if claim in case.failed else "ok      "
        if expected + claim not in output:
            failures.append(f"the report lacks {expected + claim!r}")
    for line in case.lines:
        if line not in output:
            failures.append(f"the report lacks {line!r}")
    return failures, marks


# The console lines whose arrival ends each part: (file, text, part).
MARKS = [
    ("console.txt", "", "qemu"),
    ("console.txt", "entering the kernel", "kernel_entry"),
    ("linux_console.txt", "guest: /init started", "init"),
    ("linux_console.txt", "guest: evidence sent", "evidence"),
]


def watch_consoles(process, work, started):
    """When each mark's line first appears, in seconds from the start, polled as the run goes."""
    marks = {}
    while process.poll() is None and len(marks) < len(MARKS):
        for file, text, mark in MARKS:
            if mark in marks:
                continue
            try:
                with open(os.path.join(work, file), errors="replace") as f:
                    if text in f.read():
                        marks[mark] = time.monotonic() - started
            except FileNotFoundError:
                pass
        time.sleep(0.01)
    return marks


def benchmark(args):
    parts = [("host setup", None, "qemu"), ("ROM to kernel entry", "qemu", "kernel_entry"),
             ("kernel to /init", "kernel_entry", "init"), ("guest checks", "init", "evidence"),
             ("host checks", "evidence", "done")]
    print(f"{'case':24} {'wall s':>7} " + " ".join(f"{label:>19}" for label, _, _ in parts))
    failed = 0
    for name, case in CASES.items():
        started = time.monotonic()
        failures, marks = run_case(name, case, args, watch=True)
        wall = time.monotonic() - started
        failed += bool(failures)
        cells = []
        for _, begin, end in parts:
            if end in marks and (begin is None or begin in marks):
                cells.append(f"{marks[end] - (marks[begin] if begin else 0):19.2f}")
            else:
                cells.append(f"{'-':>19}")
        print(f"{name:24} {wall:7.2f} " + " ".join(cells) + ("  FAILED" if failures else ""))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    parser.add_argument("--benchmark", action="store_true")
    for option in ["--linux-sh", "--mbsim", "--verifier", "--rom", "--memory-map", "--scenarios",
                   "--work"]:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if args.benchmark:
        sys.exit(benchmark(args))
    if not args.case:
        parser.error("a CASE or --benchmark")
    failures, _ = run_case(args.case, CASES[args.case], args)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
