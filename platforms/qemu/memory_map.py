"""The platform's memory map for the Python tools: the values memory_map.inc states, by name."""
import re

DEFINE = re.compile(r"^#define ([A-Z0-9_]+) (0x[0-9A-Fa-f]+|[0-9]+)\s*$")


def read_memory_map(path):
    """Every "#define NAME VALUE" line of memory_map.inc as {NAME: value}."""
    values = {}
    with open(path) as f:
        for line in f:
            match = DEFINE.match(line)
            if match:
                values[match.group(1)] = int(match.group(2), 0)
            elif line.startswith("#define"):
                raise SystemExit(f"{path}: not a NAME and a literal value: {line.strip()}")
    return values
