#!/usr/bin/env python3
"""Fuzz throughput, a benchmark: each harness runs alone on one core for a fixed time, several
times, and the median of its inputs a second is printed beside the goal of a harness that runs
the module's code. New inputs go to a scratch directory, never to the committed corpus.

Usage: fuzz_benchmark.py [--seconds S] [--runs N] [--goal G] [--only NAME...]
                         HARNESS=CORPUS[:module]...
"""

import argparse
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

EXECUTED = re.compile(rb"stat::number_of_executed_units:\s*(\d+)")
RATE = re.compile(rb"stat::average_exec_per_sec:\s*(\d+)")


def one_run(binary: Path, corpus: Path, seconds: int) -> int:
    """Inputs a second of one run, as libFuzzer counts them."""
    with tempfile.TemporaryDirectory(prefix="fuzz-benchmark-") as scratch:
        result = subprocess.run(
            [str(binary), f"-max_total_time={seconds}", "-print_final_stats=1",
             "-rss_limit_mb=2048", "-timeout=10", f"-artifact_prefix={scratch}/",
             scratch, str(corpus)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    rate = RATE.search(result.stderr)
    if result.returncode != 0 or rate is None or EXECUTED.search(result.stderr) is None:
        tail = result.stderr.decode(errors="replace").splitlines()[-5:]
        raise RuntimeError(f"{binary.name} stopped with status {result.returncode}:\n  " +
                           "\n  ".join(tail))
    return int(rate.group(1))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--goal", type=int, default=1000,
                        help="inputs a second a harness of the module's code must reach")
    parser.add_argument("--only", nargs="*", default=[], help="harness names to run")
    parser.add_argument("harnesses", nargs="+", metavar="HARNESS=CORPUS[:module]")
    args = parser.parse_args()

    rows = []
    below = []
    for entry in args.harnesses:
        binary, _, rest = entry.partition("=")
        corpus, _, kind = rest.partition(":")
        binary = Path(binary)
        name = binary.name.removeprefix("fuzz_")
        if args.only and name not in args.only:
            continue
        try:
            rates = [one_run(binary, Path(corpus), args.seconds) for _ in range(args.runs)]
        except RuntimeError as stopped:
            print(stopped, flush=True)
            below.append(name)
            continue
        median = int(statistics.median(rates))
        runs_module = kind == "module"
        verdict = ""
        if runs_module:
            verdict = "meets the goal" if median >= args.goal else "BELOW the goal"
            if median < args.goal:
                below.append(name)
        rows.append((name, median, rates, verdict))
        print(f"{name:24} {median:>8} inputs/s  runs {rates}  {verdict}", flush=True)

    print(f"\nMedian of {args.runs} runs of {args.seconds} s each, one core per harness; "
          f"goal for the module's harnesses: {args.goal} inputs/s")
    print(f"| harness | inputs/s |\n|---|---:|")
    for name, median, _, verdict in rows:
        mark = " (module)" if verdict else ""
        print(f"| {name}{mark} | {median} |")
    if below:
        print("below the goal or stopped: " + ", ".join(below))
    return 0


if __name__ == "__main__":
    sys.exit(main())
