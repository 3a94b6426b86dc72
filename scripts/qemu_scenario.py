#!/usr/bin/env python3
"""Writes the scenario scripts/qemu.sh boots: a scenario file with the script's shorthand options
applied to it, each a change of scenario keys (docs/scenario.md).

usage: qemu_scenario.py SCENARIO.json OUT.json [--crb] [--no-tpm] [--banks LIST]
                        [--token KEY=VALUE]... [--tpm-device-instance tpm20|tpm12|none|unset]
                        [--no-crypto] [--s3 state|lost] [--measure "PCR TYPE TEXT"]...

The QEMU tests import write_scenario to have the same file before the boot. argparse takes longer
to import than the rest of a run: a run with the two files alone, as most are, goes without it."""
import json
import sys
from types import SimpleNamespace

# The options of a run without shorthands.
NO_SHORTHANDS = SimpleNamespace(crb=False, no_tpm=False, banks=None, token=[],
                                tpm_device_instance=None, no_crypto=False, s3=None, measure=[])


def fail(message):
    print(f"qemu.sh: {message}", file=sys.stderr)
    sys.exit(2)


def integer_or_text(word):
    """A number in decimal or 0x hexadecimal as a JSON number, anything else as it is written."""
    try:
        return int(word, 0)
    except ValueError:
        return word


def token(text):
    import argparse

    key, equals, value = text.partition("=")
    if not equals or not key or not value:
        raise argparse.ArgumentTypeError(f"takes KEY=VALUE with a scenario key, not {text}")
    if key.isdigit():
        raise argparse.ArgumentTypeError(
            f"takes the token's scenario key (active_hash_mask=0x6, docs/scenario.md), not {key}")
    return key, value


def measurement(text):
    import argparse

    words = text.split(" ", 2)
    if len(words) != 3 or not words[2]:
        raise argparse.ArgumentTypeError(f'takes "PCR TYPE TEXT", not "{text}"')
    pcr, event_type, data = words
    return {"pcr": integer_or_text(pcr), "event_type": integer_or_text(event_type),
            "data": {"text": data}}


def apply(scenario, options):
    tpm = scenario.setdefault("tpm", {})
    if options.crb:
        tpm["interface"] = "crb"
    if options.no_tpm:
        tpm["interface"] = "absent"
    if options.banks:
        tpm["banks"] = options.banks.split(",")
    for key, value in options.token:
        scenario.setdefault("tokens", {})[key] = integer_or_text(value)
    if options.tpm_device_instance:
        instance = options.tpm_device_instance
        scenario.setdefault("tokens", {})["tpm_device_instance"] = (
            None if instance == "unset" else instance)
    if options.no_crypto:
        scenario.setdefault("crypto", {})["present"] = False
    if options.s3:
        first = scenario.get("boots", [{"mode": "normal"}])[0]
        scenario["boots"] = [first, {"mode": "s3_resume", "tpm_state_saved": options.s3 == "state"}]
    if options.measure:
        scenario["measurements"] = scenario.get("measurements", []) + options.measure


def parse_options(arguments):
    """The two files and the shorthands; argparse only when there is something to parse."""
    if len(arguments) == 2 and not any(argument.startswith("-") for argument in arguments):
        return SimpleNamespace(scenario=arguments[0], out=arguments[1], **vars(NO_SHORTHANDS))
    import argparse

    parser = argparse.ArgumentParser(prog="qemu.sh", add_help=False)
    parser.error = fail
    parser.add_argument("scenario")
    parser.add_argument("out")
    parser.add_argument("--crb", action="store_true")
    parser.add_argument("--no-tpm", action="store_true")
    parser.add_argument("--banks")
    parser.add_argument("--token", type=token, action="append", default=[])
    parser.add_argument("--tpm-device-instance", choices=["tpm20", "tpm12", "none", "unset"])
    parser.add_argument("--no-crypto", action="store_true")
    parser.add_argument("--s3", choices=["state", "lost"])
    parser.add_argument("--measure", type=measurement, action="append", default=[])
    return parser.parse_args(arguments)


def write_scenario(arguments):
    """Writes OUT.json from the arguments of this script (SCENARIO.json OUT.json shorthands...)."""
    options = parse_options(arguments)
    try:
        with open(options.scenario) as f:
            scenario = json.load(f)
    except (OSError, ValueError) as error:
        fail(f"{options.scenario}: {error}")
    if not isinstance(scenario, dict):
        fail(f"{options.scenario}: not a scenario (a JSON object)")
    scenario.pop("$schema", None)
    shorthands = arguments[2:]
    if shorthands:
        described = scenario.get("description", options.scenario)
        scenario["description"] = f"{described} With scripts/qemu.sh {' '.join(shorthands)}."
    apply(scenario, options)
    with open(options.out, "w") as f:
        json.dump(scenario, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    write_scenario(sys.argv[1:])
