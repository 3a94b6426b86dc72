#!/usr/bin/env python3
"""Boots of the shipped module on QEMU, one case per run: each case boots a scenario of the QEMU
platform (scenarios/qemu, perhaps changed by scripts/qemu.sh's shorthands) with its own swtpm and
QEMU through scripts/qemu.sh (bounded by a timeout) and checks what the boot left.

For every case: the dispatch results of every boot, the replay verdict of mbsim hobs, the events
of the log, the writes into the ROM (the platform's own probe write is seen at every start, the
in-place module writes nothing there but its timer cache, the memory copy writes nothing), and the
differential check: mbsim runs the same ROM (--flash) with the very scenario file the QEMU boot was
configured from, never with the dump, and its exported event log equals the one exported from the
QEMU boot, byte for byte.

usage: qemu_boot_test.py CASE --qemu-sh PATH --mbsim PATH --rom ROM --rom-pe32 ROM
                           --map MeasuredBootPei.map --memory-map memory_map.inc
                           --scenarios DIR --work DIR
       qemu_boot_test.py --benchmark ...   (runs every case and prints wall time and stacks)"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
from dataclasses import dataclass, field

SUCCESS = "EFI_SUCCESS"
IN_PLACE_AND_MEMORY = [("in_place", SUCCESS), ("memory", SUCCESS)]
FAILED_IN_PLACE_AND_MEMORY = [("in_place", "EFI_DEVICE_ERROR"), ("memory", "EFI_DEVICE_ERROR")]
TPM_FAILED = "not compared, the TPM failed (TpmFailureHob"
# The stalls of a command that never completes: the module's response and cancel waits (90 s and
# 2 s nominal, FIFO and CRB alike) at 30 microseconds a stall. Each stall of the in-place module
# writes every field of its timer cache once, and the recorder must see each of those writes.
NEVER_COMPLETED_STALLS = 90_000_000 // 30 + -(-2_000_000 // 30)
END_OF_PEI_EVENTS = ["EV_S_CRTM_VERSION", "EV_EFI_PLATFORM_FIRMWARE_BLOB"]
SEPARATORS = ["EV_SEPARATOR"] * 8
ALL_BANKS = ["sha1", "sha256", "sha384", "sha512"]
# The limits of the ROM's configuration as docs/qemu.md promises them: a boot at them must pass.
MAX_MEASUREMENTS = 128
MAX_MEASURED_TEXT = 255
# The folder whose swtpm stands in for the real one when a case gives a TPM fault.
TPM_PROXY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tpm_proxy")


def limit_measurements(scenario):
    """The most and the longest measurements the ROM takes, each text its own."""
    scenario["measurements"] = [
        {"pcr": 8 + i % 8, "event_type": "EV_IPL",
         "data": {"text": f"measurement {i:03} ".ljust(MAX_MEASURED_TEXT, chr(ord("a") + i % 26))}}
        for i in range(MAX_MEASUREMENTS)]


@dataclass
class Case:
    # The scenario of scenarios/qemu (without .json), and the shorthands of scripts/qemu.sh
    # that change it.
    scenario: str
    options: list
    # Per boot: the (pass, status) of each dispatch.
    dispatches: list
    events: list
    replay: str  # "matches", or the start of the verdict's reason when nothing was compared
    banks: list = field(default_factory=list)  # the banks of the last boot's PCR values
    # Whether every digest of the log is zero (no crypto service to hash with), or none is.
    zero_digests: bool = False
    # The ROM: "te" carries the shipped FFS file (TE image), "pe32" the module as a PE32 section.
    rom: str = "te"
    # Changes the scenario in code, where a file would only repeat one entry many times.
    generate: object = None
    # A fault of the TPM that QEMU and swtpm cannot give, put between them by tpm_proxy/swtpm
    # (its MB_TPM_PROXY_FAULT); None boots swtpm itself.
    tpm_fault: str = None
    # The fewest writes of each timer cache field the recorder must see from the in-place module.
    cache_writes: int = 0


CASES = {
    "tis_default_banks": Case("default", [], [IN_PLACE_AND_MEMORY], END_OF_PEI_EVENTS, "matches",
                              ALL_BANKS),
    "crb_default_banks": Case("crb", [], [IN_PLACE_AND_MEMORY], END_OF_PEI_EVENTS, "matches",
                              ALL_BANKS),
    "tis_sha256": Case("sha256", [], [IN_PLACE_AND_MEMORY], END_OF_PEI_EVENTS, "matches",
                       ["sha256"]),
    "tis_pe32_section": Case("default", [], [IN_PLACE_AND_MEMORY], END_OF_PEI_EVENTS, "matches",
                             ALL_BANKS, rom="pe32"),
    # scripts/qemu.sh's shorthands on the default scenario.
    "crb_sha256": Case("default", ["--crb", "--banks", "sha256"], [IN_PLACE_AND_MEMORY],
                       END_OF_PEI_EVENTS, "matches", ["sha256"]),
    # The module reallocates the four banks to SHA-256 and SHA-384 and resets; the in-place
    # dispatch of the first start never returns.
    "bank_reallocation": Case("bank_reallocation", [], [[], IN_PLACE_AND_MEMORY],
                              END_OF_PEI_EVENTS, "matches", ["sha256", "sha384"]),
    "s3_state_saved": Case("s3_state_saved", [], [IN_PLACE_AND_MEMORY, [("in_place", SUCCESS)]],
                           ["EV_IPL"] + END_OF_PEI_EVENTS, "matches", ALL_BANKS),
    "s3_state_lost": Case("s3_state_lost", [], [IN_PLACE_AND_MEMORY, [("in_place", SUCCESS)]],
                          SEPARATORS, "matches", ALL_BANKS),
    "no_tpm_device": Case("no_tpm_device", [], [[("in_place", "EFI_NOT_FOUND"),
                                                 ("memory", "EFI_DEVICE_ERROR")]], [],
                          "not compared, no TPM was measured"),
    # The module leaves the TPM unstarted, so the platform's PCR report finds nothing to read.
    "tpm_instance_none": Case("tpm_instance_none", [], [[("in_place", "EFI_UNSUPPORTED")]], [],
                              "not compared, no TPM was measured"),
    "no_crypto_service": Case("no_crypto_service", [], [IN_PLACE_AND_MEMORY], END_OF_PEI_EVENTS,
                              "matches", ALL_BANKS, zero_digests=True),
    # A TPM2_Startup that never completes: the module waits out its response and cancel times,
    # 30 microseconds a stall, and leaves TpmFailureHob, within scripts/qemu.sh's default bound.
    # The CRB case is the longest outcome the module defines on QEMU.
    "tis_startup_never_completes": Case("default", [], [FAILED_IN_PLACE_AND_MEMORY], [],
                                        TPM_FAILED, tpm_fault="hang-startup",
                                        cache_writes=NEVER_COMPLETED_STALLS),
    "crb_startup_never_completes": Case("crb", [], [FAILED_IN_PLACE_AND_MEMORY], [], TPM_FAILED,
                                        tpm_fault="hang-startup",
                                        cache_writes=NEVER_COMPLETED_STALLS),
    # QEMU's CRB device takes the TPM's buffer size from swtpm: at 16 bytes it cuts the module's
    # commands and answers short, and the module gives up at once.
    "crb_buffer_16_bytes": Case("crb", [], [FAILED_IN_PLACE_AND_MEMORY], [], TPM_FAILED,
                                tpm_fault="buffer-size=16"),
    # Every measurement the ROM's configuration takes, each of the longest text.
    "measurement_limits": Case("default", [], [IN_PLACE_AND_MEMORY],
                               ["EV_IPL"] * MAX_MEASUREMENTS + END_OF_PEI_EVENTS, "matches",
                               ALL_BANKS, generate=limit_measurements),
}


def check_against_mbsim(case, work, args, failures):
    scenario = f"{work}/scenario.json"  # the file scripts/qemu.sh configured QEMU from
    simulated = f"{work}.mbsim.log"
    rom = args.rom if case.rom == "te" else args.rom_pe32
    result = subprocess.run([args.mbsim, scenario, "--flash", rom, "--eventlog", simulated],
                            capture_output=True, text=True)
    if result.returncode != 0:
        failures.append(f"mbsim of {scenario} exited with {result.returncode}: "
                        f"{result.stderr.strip()[-500:]}")
        return
    qemu_log = open(f"{work}.qemu.log", "rb").read()
    check(open(simulated, "rb").read() == qemu_log,
          f"the event log of the QEMU boot ({work}.qemu.log) differs from mbsim's for the same "
          f"configuration ({simulated})", failures)


def timer_cache_range(map_file):
    """The RVAs [first, end) of the module's timer cache, from the linker map."""
    text = open(map_file).read()
    base = int(re.search(r"Preferred load address is ([0-9a-fA-F]+)", text).group(1), 16)
    addresses = [int(a, 16) for a in re.findall(r"TscLeafCache\S*\s+([0-9a-fA-F]{16})", text)]
    if not addresses:
        raise SystemExit(f"{map_file}: no TscLeafCache")
    return min(addresses) - base, max(addresses) + 4 - base


def check(condition, message, failures):
    if not condition:
        failures.append(message)


def check_rom_writes(console, starts, cache, probe, cache_writes, failures):
    probes = 0
    base = None
    for line in console.splitlines():
        image = re.match(r"qemurom: image MeasuredBootPei inplace base ([0-9a-f]+)", line)
        if image:
            base = int(image.group(1), 16)
        write = re.match(r"qemurom: rom write ([0-9a-f]+) eip ([0-9a-f]+) count (\d+) by (.*)",
                         line)
        if not write:
            continue
        address, count, writer = int(write.group(1), 16), int(write.group(3)), write.group(4)
        if writer == "platform":
            check(address == probe, f"the platform wrote the ROM at {address:#x}", failures)
            probes += 1
        elif writer == "MeasuredBootPei inplace":
            rva = address - base
            check(cache[0] <= rva < cache[1],
                  f"the in-place module wrote the ROM at {address:#x} (RVA {rva:#x}), outside its "
                  f"timer cache (RVAs {cache[0]:#x} to {cache[1]:#x})", failures)
            check(count >= cache_writes, f"the recorder saw {count} writes at {address:#x}, "
                  f"fewer than the {cache_writes} stalls of the module's waits", failures)
        else:
            failures.append(f"{writer} wrote the ROM at {address:#x}")
    check(probes == starts, f"the recorder saw the platform's probe {probes} times in {starts} "
          "starts", failures)


def scenario_file(case, name, args):
    """The case's scenario file: one of the QEMU platform's, or one generated beside the runs."""
    source = os.path.join(args.scenarios, f"{case.scenario}.json")
    if case.generate is None:
        return source
    with open(source) as f:
        scenario = json.load(f)
    case.generate(scenario)
    generated = os.path.join(args.work, f"{name}.scenario.json")
    os.makedirs(args.work, exist_ok=True)
    with open(generated, "w") as f:
        json.dump(scenario, f, indent=2)
    return generated


def run_case(name, args):
    case = CASES[name]
    work = f"{args.work}/{name}"
    report = f"{work}.json"
    rom = args.rom if case.rom == "te" else args.rom_pe32
    command = [args.qemu_sh, scenario_file(case, name, args), *case.options, "--rom", rom,
               "--mbsim", args.mbsim, "--dir", work, "--json", report,
               "--eventlog", f"{work}.qemu.log"]
    environment = os.environ.copy()
    if case.tpm_fault is not None:
        environment["PATH"] = f"{TPM_PROXY}{os.pathsep}{environment.get('PATH', '')}"
        environment["MB_TPM_PROXY_FAULT"] = case.tpm_fault
    started = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True, env=environment)
    seconds = time.monotonic() - started
    failures = []
    if result.returncode != 0:
        print(result.stdout[-3000:], result.stderr[-3000:], sep="\n")
        return [f"qemu.sh exited with {result.returncode}"], seconds, []
    dump = json.load(open(report))
    boots = dump["boots"]
    dispatches = [[(d["pass"], d["status"]) for d in boot["dispatches"]] for boot in boots]
    check(dispatches == case.dispatches, f"dispatches {dispatches}, expected {case.dispatches}",
          failures)
    verdict = dump["replay"]["verdict"]
    if case.replay == "matches":
        check(dump["replay"]["matches"], verdict, failures)
    else:
        check(not dump["replay"]["compared"] and case.replay in verdict, verdict, failures)
    events = [e["type"] for e in dump["events"]]
    check(events == case.events, f"events {events}, expected {case.events}", failures)
    for event in dump["events"]:
        zeros = [set(digest) == {"0"} for digest in event["digests"].values()]
        check(zeros and all(z == case.zero_digests for z in zeros),
              f"{event['type']} digests {event['digests']}, expected "
              f"{'all zero' if case.zero_digests else 'none zero'}", failures)
    banks = sorted(boots[-1]["pcrs"].keys())
    check(banks == sorted(case.banks), f"PCR banks {banks}, expected {case.banks}", failures)
    console = open(f"{work}/console.txt").read()
    check_rom_writes(console, len(boots), timer_cache_range(args.map), args.probe,
                     case.cache_writes, failures)
    if case.events:
        check_against_mbsim(case, work, args, failures)
    stacks = [d["stack_bytes"] for boot in boots for d in boot["dispatches"]]
    return failures, seconds, stacks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    parser.add_argument("--benchmark", action="store_true")
    parser.add_argument("--qemu-sh", required=True)
    parser.add_argument("--mbsim", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--rom-pe32", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--memory-map", required=True)
    parser.add_argument("--scenarios", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(args.memory_map)))
    from memory_map import read_memory_map

    # The address the platform writes itself to prove the recorder.
    args.probe = read_memory_map(args.memory_map)["ROM_PROBE_ADDRESS"]
    if args.benchmark:
        width = max(map(len, CASES))
        print(f"{'case':{width}} {'seconds':>8}  stack high-water marks (bytes, by dispatch)")
        for name in CASES:
            failures, seconds, stacks = run_case(name, args)
            print(f"{name:{width}} {seconds:8.2f}  {' '.join(map(str, stacks))}"
                  + ("  FAILED" if failures else ""))
        return 0
    if args.case is None:
        parser.error("name a case or --benchmark")
    failures, seconds, stacks = run_case(args.case, args)
    print(f"{args.case}: {seconds:.2f} s, stacks {stacks}")
    for failure in failures:
        print(f"FAIL {args.case}: {failure}")
    return 1 if failures else 0


sys.exit(main())
