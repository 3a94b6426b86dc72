#!/usr/bin/env python3
"""Writes the scenario scripts/qemu.sh boots: a scenario file with the script's shorthand options
applied to it, each a change of scenario keys (docs/scenario.md). Without shorthands the scenario
is the file as it is, which scripts/qemu.sh copies itself.

usage: qemu_scenario.py SCENARIO.json OUT.json [--crb] [--no-tpm] [--banks LIST]
                        [--token KEY=VALUE]... [--tpm-device-instance tpm20|tpm12|none|unset]
                        [--no-crypto] [--s3 state|lost] [--measure "PCR TYPE TEXT"]...

The QEMU tests import write_scenario to have the same file before the boot. The options are read
here rather than by argparse, whose import would add a third to the script's run."""
import json
import sys
from types import SimpleNamespace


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
    key, equals, value = text.partition("=")
    if not equals or not key or not value:
        fail(f"--token takes KEY=VALUE with a scenario key, not {text}")
    if key.isdigit():
        fail(f"--token takes the token's scenario key (active_hash_mask=0x6, docs/scenario.md), "
             f"not {key}")
    return key, value


def measurement(text):
    words = text.split(" ", 2)
    if len(words) != 3 or not words[2]:
        fail(f'--measure takes "PCR TYPE TEXT", not "{text}"')
    pcr, event_type, data = words
    return {"pcr": integer_or_text(pcr), "event_type": integer_or_text(event_type),
            "data": {"text": data}}


def one_of(*choices):
    def choose(option, text):
        if text not in choices:
            fail(f"{option} takes one of {', '.join(choices)}, not {text}")
        return text
    return choose


# The shorthands: the flags, and the options that take a value (how it is read, and whether the
# option may come again, each adding to a list).
FLAGS = {"--crb": "crb", "--no-tpm": "no_tpm", "--no-crypto": "no_crypto"}
VALUED = {
    "--banks": ("banks", lambda option, text: text, False),
    "--token": ("token", lambda option, text: token(text), True),
    "--tpm-device-instance": ("tpm_device_instance", one_of("tpm20", "tpm12", "none", "unset"),
                              False),
    "--s3": ("s3", one_of("state", "lost"), False),
    "--measure": ("measure", lambda option, text: measurement(text), True),
}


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
    if len(arguments) < 2 or any(path.startswith("-") for path in arguments[:2]):
        fail("qemu_scenario.py takes SCENARIO.json OUT.json, then the shorthands")
    options = SimpleNamespace(scenario=arguments[0], out=arguments[1],
                              **{name: False for name in FLAGS.values()},
                              **{name: [] if repeated else None
                                 for name, _, repeated in VALUED.values()})
    rest = iter(arguments[2:])
    for option in rest:
        if option in FLAGS:
            setattr(options, FLAGS[option], True)
        elif option in VALUED:
            name, read, repeated = VALUED[option]
            text = next(rest, None)
            if text is None:
                fail(f"{option} needs a value")
            value = read(option, text)
            if repeated:
                getattr(options, name).append(value)
            else:
                setattr(options, name, value)
        else:
            fail(f"unknown shorthand {option}")
    return options


def write_scenario(arguments):
    """Writes OUT.json from the arguments of this script (SCENARIO.json OUT.json shorthands...)."""
    options = parse_options(arguments)
    shorthands = arguments[2:]
    if not shorthands:
        try:
            with open(options.scenario, "rb") as source, open(options.out, "wb") as out:
                out.write(source.read())
        except OSError as error:
            fail(f"{options.scenario}: {error}")
        return
    try:
        with open(options.scenario) as f:
            scenario = json.load(f)
    except (OSError, ValueError) as error:
        fail(f"{options.scenario}: {error}")
    if not isinstance(scenario, dict):
        fail(f"{options.scenario}: not a scenario (a JSON object)")
    scenario.pop("$schema", None)
    described = scenario.get("description", options.scenario)
    scenario["description"] = f"{described} With scripts/qemu.sh {' '.join(shorthands)}."
    apply(scenario, options)
    with open(options.out, "w") as f:
        json.dump(scenario, f, indent=2)
        f.write("\n")


if __name__ == "__main__":
    write_scenario(sys.argv[1:])
