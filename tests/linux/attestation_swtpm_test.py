#!/usr/bin/env python3
"""The attestation chain on the host, against swtpm, without booting anything: mbsim's simulated
boot of a scenario stands in for the ROM (its exported log is the log of the ROM's dump, its
flash the ROM file the reference values are written from); the machine's TPM is a fresh swtpm,
enrolled as linux.sh enrols it (tools/guest/enrol.sh), whose PCRs are extended by replaying
that log as the firmware extended them. The guest's collection (tools/guest/collect_evidence.sh)
then runs here against swtpm, and the verifier decides.

Each case changes one link of the chain and asserts the verifier's verdict line and exit status.

usage: attestation_swtpm_test.py CASE --mbsim PATH --verifier PATH --guest DIR --scenarios DIR
                                 --work DIR"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

ATTESTED = ("attested: the log Linux read replays to the quoted PCRs, which equal the ROM's "
            "reference values")
NONCE = "5eed0123456789abcdef"
OTHER_NONCE = "5eed0123456789abcdee"


@dataclass
class Case:
    scenario: str  # of scenarios/qemu, without .json
    verdict: str  # the start of the verdict line
    status: int  # the verifier's exit status
    details: list = field(default_factory=list)  # lines the report must hold
    # What the case changes, each a step of the chain (see Chain).
    reference_scenario: str = ""  # the reference values of another platform configuration
    doctor_reference: bool = False  # the reference's first event has another digest
    rom_log_byte: int = -1  # this byte of the ROM dump's log is changed
    extend_before_read: bool = False  # something extends PCR 0 after the log was handed on
    verifier_nonce: str = NONCE
    other_ak: bool = False  # the verifier holds the key of another enrolment
    measure_pcr8: bool = False  # another module measures into PCR 8 (a PCR beyond 0-7)
    missing_file: str = ""  # this file of the evidence never arrived


CASES = {
    "attested_four_banks": Case("default", ATTESTED, 0),
    "attested_sha256": Case("sha256", ATTESTED, 0),
    "attested_with_pcr8": Case("default", ATTESTED, 0, measure_pcr8=True),
    "wrong_nonce": Case("default", "rejected: tpm2_checkquote refused it", 3,
                        ["FAILED  the quote is signed by the enrolled attestation key over the "
                         "nonce", "the quote carries the nonce " + NONCE + ", not " + OTHER_NONCE],
                        verifier_nonce=OTHER_NONCE),
    "other_attestation_key": Case("default", "rejected: tpm2_checkquote refused it", 3,
                                  other_ak=True),
    "rom_log_differs": Case("default", "rejected: they differ first at offset 100", 3,
                            rom_log_byte=100),
    "pcr_extended_outside_the_log": Case(
        "default", "rejected: PCR 0 (sha1) reads ", 3,
        ["FAILED  the log replays to the PCRs Linux read, by mbsim's and tpm2_eventlog's replay",
         "tpm2_eventlog replays PCR 0 (sha1) to ", "FAILED  the quoted PCRs are the log's replay", "ok      PCRs 0-7 of every bank equal the ROM's reference values"],
        extend_before_read=True),
    "reference_of_another_configuration": Case(
        "default", "rejected: PCR 0 (sha1) is ", 3,
        [": event 1 EV_S_CRTM_VERSION has digest ",
         ", the reference's event 1 EV_POST_CODE has "],
        reference_scenario="pcr0_measurement"),
    "quote_missing": Case("default", "verifier: ", 1, ["quote.msg: cannot read the quote"],
                          missing_file="quote.msg"),
    # A reference whose events do not give its PCR values explains nothing: it is refused.
    "reference_inconsistent": Case(
        "default", "verifier: ", 1,
        ["/banks/0: its events give PCR 0 the value "], doctor_reference=True),
}


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=60, **kwargs)


def check(result, what):
    if result.returncode != 0:
        sys.exit(f"{what} failed ({result.returncode}):\n{result.stdout}")
    return result.stdout


class Swtpm:
    """swtpm on a state directory, reached by tpm2-tools through its socket."""

    def __init__(self, state):
        self.state = state
        # A socket path is limited to 107 bytes: the socket lives in a short folder of its own.
        self.sockets = tempfile.mkdtemp(prefix="swtpm.", dir="/tmp")
        self.socket = os.path.join(self.sockets, "tpm")
        self.pid_file = os.path.join(state, "swtpm.pid")

    def __enter__(self):
        check(run(["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={self.state}",
                   "--server", f"type=unixio,path={self.socket}",
                   "--ctrl", f"type=unixio,path={self.socket}.ctrl",
                   "--flags", "not-need-init,startup-clear", "--pid", f"file={self.pid_file}",
                   "--daemon"]), "swtpm")
        return self

    def env(self):
        return dict(os.environ, TPM2TOOLS_TCTI=f"swtpm:path={self.socket}")

    def __exit__(self, *_):
        with open(self.pid_file) as f:
            pid = int(f.read())
        os.kill(pid, 15)
        for _ in range(200):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.01)
        shutil.rmtree(self.sockets, ignore_errors=True)


def scenario_of(args, case, name, work):
    """The scenario file, with the case's changes."""
    with open(os.path.join(args.scenarios, f"{name}.json")) as f:
        scenario = json.load(f)
    scenario.pop("$schema", None)
    if case.measure_pcr8:
        scenario["measurements"] = [{"pcr": 8, "event_type": "EV_IPL", "data": {"text": "kernel"}}]
    path = os.path.join(work, f"{name}.json")
    with open(path, "w") as f:
        json.dump(scenario, f)
    return path


def another_configuration(args, work):
    """The default platform whose configuration measures a text into PCR 0."""
    with open(os.path.join(args.scenarios, "default.json")) as f:
        scenario = json.load(f)
    scenario.pop("$schema", None)
    scenario["measurements"] = [{"pcr": 0, "event_type": "EV_POST_CODE",
                                 "data": {"text": "option ROM"}}]
    path = os.path.join(work, "pcr0_measurement.json")
    with open(path, "w") as f:
        json.dump(scenario, f)
    return path


def firmware_extends(args, log, tpm):
    """Extends the TPM's PCRs as the firmware did, from the log's events."""
    listing = os.path.join(os.path.dirname(log), "log.json")
    check(run([args.mbsim, "log", log, "--json", listing]), "mbsim log")
    with open(listing) as f:
        events = json.load(f)["events"]
    for event in events:
        if event["type"] == "EV_NO_ACTION":
            continue
        digests = ",".join(f"{bank}={value}" for bank, value in event["digests"].items())
        check(run(["tpm2_pcrextend", f"{event['pcr']}:{digests}"], env=tpm.env()),
              "tpm2_pcrextend")


def run_case(name, case, args):
    work = os.path.join(args.work, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    state = os.path.join(work, "tpm")
    os.makedirs(state)
    scenario = scenario_of(args, case, case.scenario, work)
    with open(scenario) as f:
        banks = json.load(f)["tpm"]["banks"]
    if banks != ["sha1", "sha256", "sha384", "sha512"]:
        check(run(["swtpm_setup", "--tpm2", "--tpmstate", state, "--pcr-banks", ",".join(banks)]),
              "swtpm_setup")

    # The release: its ROM file, and the reference values written from it.
    flash = os.path.join(work, "rom.bin")
    rom_log = os.path.join(work, "rom.log")
    check(run([args.mbsim, scenario, "--export-flash", flash, "--eventlog", rom_log]), "mbsim")
    reference = os.path.join(work, "reference.json")
    reference_scenario = (another_configuration(args, work) if case.reference_scenario
                          else scenario)
    check(run([args.mbsim, "reference", reference_scenario, "--flash", flash, "-o", reference]),
          "mbsim reference")
    if case.doctor_reference:
        with open(reference) as f:
            values = json.load(f)
        first = values["banks"][0]["events"][0]
        first["digest"] = "00" * (len(first["digest"]) // 2)
        with open(reference, "w") as f:
            json.dump(values, f)

    # Enrolment, then the machine's boot: the firmware's extends, and what the guest collects.
    enrolment = os.path.join(work, "enrolment")
    check(run([os.path.join(args.guest, "enrol.sh"), state, enrolment]), "enrol.sh")
    ak = os.path.join(enrolment, "ak.pub")
    if case.other_ak:
        other_state = os.path.join(work, "other_tpm")
        os.makedirs(other_state)
        check(run([os.path.join(args.guest, "enrol.sh"), other_state,
                   os.path.join(work, "other")]), "enrol.sh")
        ak = os.path.join(work, "other", "ak.pub")
    evidence = os.path.join(work, "evidence")
    os.makedirs(evidence)
    with Swtpm(state) as tpm:
        firmware_extends(args, rom_log, tpm)
        if case.extend_before_read:
            check(run(["tpm2_pcrextend", "0:sha1=" + "11" * 20], env=tpm.env()), "extend")
        check(run(["sh", os.path.join(args.guest, "collect_evidence.sh"), rom_log, NONCE,
                   evidence], env=tpm.env()), "collect_evidence.sh")
    if case.rom_log_byte >= 0:
        with open(rom_log, "r+b") as f:
            f.seek(case.rom_log_byte)
            byte = f.read(1)[0]
            f.seek(case.rom_log_byte)
            f.write(bytes([byte ^ 0xFF]))

    if case.missing_file:
        os.remove(os.path.join(evidence, case.missing_file))
    result = run([args.verifier, evidence, "--rom-log", rom_log, "--reference", reference,
                  "--ak", ak, "--nonce", case.verifier_nonce])
    print(result.stdout)
    verdict = result.stdout.rstrip("\n").split("\n")[-1]
    failures = []
    if not verdict.startswith(case.verdict):
        failures.append(f"the verdict is {verdict!r}, not {case.verdict!r}...")
    if result.returncode != case.status:
        failures.append(f"the verifier exited {result.returncode}, not {case.status}")
    for detail in case.details:
        if detail not in result.stdout:
            failures.append(f"the report lacks {detail!r}")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for option in ["--mbsim", "--verifier", "--guest", "--scenarios", "--work"]:
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    failures = run_case(args.case, CASES[args.case], args)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
