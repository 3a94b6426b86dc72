#!/usr/bin/env python3
"""Boots of the shipped module on QEMU, one case per run: each case boots a scenario of the QEMU
platform (scenarios/qemu, perhaps changed by scripts/qemu.sh's shorthands) with its own swtpm and
QEMU through scripts/qemu.sh (bounded by a timeout) and checks what the boot left.

For every case: the dispatch results of every boot, the replay verdict of mbsim hobs, the events
of the log, the writes into the ROM (the platform's own probe write is seen at every start, the
in-place module writes nothing there but its timer cache, the memory copy writes nothing), and the
differential check: mbsim runs the same ROM (--flash) with the very scenario file the QEMU boot was
configured from, never with the dump, and its exported event log equals the one exported from the
QEMU boot, byte for byte. mbsim runs beside the boot: the case writes the scenario file with
scripts/qemu_scenario.py first, and checks that the file scripts/qemu.sh booted is the same.

Every Python program of a case (scripts/qemu_scenario.py, tests/qemu/tpm_proxy/swtpm) runs under
the interpreter that runs this script: the case puts it first on the PATH as python3.

usage: qemu_boot_test.py CASE --qemu-sh PATH --mbsim PATH --rom ROM --rom-pe32 ROM
                           --map MeasuredBootPei.map --memory-map memory_map.inc
                           --scenarios DIR --work DIR --tpm-cache DIR
       qemu_boot_test.py --benchmark [--repeat N] ...   (runs every case N times and prints the
                           median wall times, the stacks and the figures against their goals)"""
import argparse
import json
import os
import re
import statistics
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
# The benchmark's goals: a case's median wall time, and a SHA-256-only case's against the case
# with swtpm's default banks (TIS) in the same run. crb_sha256 also goes through scripts/qemu.sh's
# shorthands, whose Python the other cases do without: its ratio to crb_default_banks is shown too.
GOAL_SECONDS = 0.25
GOAL_RATIO = 1.2
DEFAULT_BANKS_CASE = "tis_default_banks"
SHA256_CASES = ["tis_sha256", "crb_sha256"]
SAME_INTERFACE = ("crb_sha256", "crb_default_banks")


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


def start_mbsim(rom, work, scenario, args):
    """mbsim's run of the scenario file on the ROM, started before the QEMU boot."""
    return subprocess.Popen([args.mbsim, scenario, "--flash", rom, "--eventlog",
                             f"{work}.mbsim.log"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def check_against_mbsim(work, scenario, mbsim, failures):
    _, errors = mbsim.communicate()
    booted = f"{work}/scenario.json"  # the file scripts/qemu.sh configured QEMU from
    if open(booted, "rb").read() != open(scenario, "rb").read():
        failures.append(f"scripts/qemu.sh booted {booted}, not the scenario mbsim ran ({scenario})")
        return
    if mbsim.returncode != 0:
        failures.append(f"mbsim of {scenario} exited with {mbsim.returncode}: "
                        f"{errors.strip()[-500:]}")
        return
    simulated = f"{work}.mbsim.log"
    check(open(simulated, "rb").read() == open(f"{work}.qemu.log", "rb").read(),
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


IMAGE_LINE = re.compile(r"qemurom: image MeasuredBootPei inplace base ([0-9a-f]+)")
ROM_WRITE_LINE = re.compile(r"qemurom: rom write ([0-9a-f]+) eip ([0-9a-f]+) count (\d+) by (.*)")


def check_rom_writes(console, starts, cache, probe, cache_writes, failures):
    probes = 0
    base = None
    # The platform's lines only: the dump's lines are most of the console.
    for line in (line for line in console.splitlines() if line.startswith("qemurom: ")):
        image = IMAGE_LINE.match(line)
        if image:
            base = int(image.group(1), 16)
        write = ROM_WRITE_LINE.match(line)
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
    generated = os.path.join(args.work, f"{name}.generated.json")
    os.makedirs(args.work, exist_ok=True)
    with open(generated, "w") as f:
        json.dump(scenario, f, indent=2)
    return generated


def python_folder(args):
    """A folder whose python3 is this interpreter, for the front of a case's PATH."""
    folder = os.path.join(args.work, "python")
    link = os.path.join(folder, "python3")
    if os.path.realpath(link) != os.path.realpath(sys.executable):
        os.makedirs(folder, exist_ok=True)
        staged = f"{link}.{os.getpid()}"  # replaced in one step: cases run in parallel
        if os.path.lexists(staged):
            os.remove(staged)
        os.symlink(sys.executable, staged)
        os.replace(staged, link)
    return folder


def run_case(name, args):
    """The case's failures and the stack high-water marks of its dispatches."""
    case = CASES[name]
    work = f"{args.work}/{name}"
    report = f"{work}.json"
    rom = args.rom if case.rom == "te" else args.rom_pe32
    source = scenario_file(case, name, args)
    environment = os.environ.copy()
    path = [python_folder(args), environment.get("PATH", "")]
    if case.tpm_fault is not None:
        path.insert(0, TPM_PROXY)
        environment["MB_TPM_PROXY_FAULT"] = case.tpm_fault
    environment["PATH"] = os.pathsep.join(path)
    mbsim = None
    if case.events:
        scenario = f"{work}.scenario.json"
        args.write_scenario([source, scenario, *case.options])
        mbsim = start_mbsim(rom, work, scenario, args)
    command = [args.qemu_sh, source, *case.options, "--rom", rom, "--mbsim", args.mbsim,
               "--dir", work, "--tpm-cache", args.tpm_cache, "--json", report,
               "--eventlog", f"{work}.qemu.log"]
    result = subprocess.run(command, capture_output=True, text=True, env=environment)
    failures = []
    if result.returncode != 0:
        if mbsim is not None:
            mbsim.kill()
            mbsim.wait()
        print(result.stdout[-3000:], result.stderr[-3000:], sep="\n")
        return [f"qemu.sh exited with {result.returncode}"], []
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
    if mbsim is not None:
        check_against_mbsim(work, scenario, mbsim, failures)
    return failures, [d["stack_bytes"] for boot in boots for d in boot["dispatches"]]


def timed_case(name, args):
    """run_case's answer and the case's wall time, from its start to its verdict."""
    started = time.monotonic()
    failures, stacks = run_case(name, args)
    return failures, time.monotonic() - started, stacks


def benchmark(args):
    """Every case args.repeat times, one after another; prints each case's median wall time and
    the figures against their goals. The never-completing cases wait out the module's full
    response and cancel times, three million stalls by the module's design: they run once and
    are printed apart from the figure."""
    counted = [name for name in CASES if not CASES[name].cache_writes]
    seconds = {name: [] for name in CASES}
    stacks = {}
    failed = set()
    for repetition in range(args.repeat):
        for name in CASES if repetition == 0 else counted:
            failures, wall, stacks[name] = timed_case(name, args)
            seconds[name].append(wall)
            if failures:
                failed.add(name)
    median = {name: statistics.median(walls) for name, walls in seconds.items()}
    width = max(map(len, CASES))
    print(f"{'case':{width}} {'median s':>8}  {'runs (s)':{6 * args.repeat}}  "
          "stack high-water marks (bytes, by dispatch)")
    for name in CASES:
        runs = " ".join(f"{wall:5.2f}" for wall in seconds[name])
        print(f"{name:{width}} {median[name]:8.3f}  {runs:{6 * args.repeat}}  "
              f"{' '.join(map(str, stacks[name]))}" + ("  FAILED" if name in failed else ""))
    figure = statistics.median(median[name] for name in counted)
    print(f"\nfigure: {figure:.3f} s per QEMU PEI case (the median of {len(counted)} cases' "
          f"medians of {args.repeat} runs; goal <= {GOAL_SECONDS} s)")
    over = [name for name in counted if median[name] > GOAL_SECONDS]
    print("over the goal: " + (", ".join(f"{name} {median[name]:.3f} s" for name in over)
                               if over else "none"))
    print("apart: " + ", ".join(f"{name} {median[name]:.2f} s" for name in CASES
                                if name not in counted)
          + f" (the module's {NEVER_COMPLETED_STALLS:,} stalls)")
    for sha256 in SHA256_CASES:
        ratio = median[sha256] / median[DEFAULT_BANKS_CASE]
        print(f"{sha256} / {DEFAULT_BANKS_CASE}: {ratio:.2f} (goal <= {GOAL_RATIO})")
    sha256, default = SAME_INTERFACE
    print(f"{sha256} / {default}: {median[sha256] / median[default]:.2f} (the same interface; "
          "the shorthands' Python included)")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    parser.add_argument("--benchmark", action="store_true")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--qemu-sh", required=True)
    parser.add_argument("--mbsim", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--rom-pe32", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--memory-map", required=True)
    parser.add_argument("--scenarios", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--tpm-cache", required=True)
    args = parser.parse_args()
    sys.path.insert(0, os.path.dirname(os.path.abspath(args.memory_map)))
    sys.path.insert(0, os.path.dirname(os.path.abspath(args.qemu_sh)))
    from memory_map import read_memory_map
    from qemu_scenario import write_scenario

    args.write_scenario = write_scenario
    # The address the platform writes itself to prove the recorder.
    args.probe = read_memory_map(args.memory_map)["ROM_PROBE_ADDRESS"]
    if args.benchmark:
        return benchmark(args)
    if args.case is None:
        parser.error("name a case or --benchmark")
    failures, seconds, stacks = timed_case(args.case, args)
    print(f"{args.case}: {seconds:.2f} s, stacks {stacks}")
    for failure in failures:
        print(f"FAIL {args.case}: {failure}")
    return 1 if failures else 0


sys.exit(main())
