#!/usr/bin/env python3
"""Worst-case stack of the shipped module image, derived from its own machine code.

The image is disassembled function by function (the linker map gives each function's start) and
every path through each function is followed with the stack depth it has at each instruction:
pushes and pops, every adjustment of ESP, the realignment of a frame, the return address of each
call and the arguments a callee pops itself. A call adds the callee's own worst case. Indirect
calls take the target set stated for their site below; a site without one, a stack adjustment the
analysis cannot follow, two paths reaching an instruction with different depths, or recursion make
the analysis fail instead of giving a figure that is not a bound.

Usage: stack_bound.py <llvm-objdump> <image> <linker map> [--target BYTES]
"""

import argparse
import re
import subprocess
import sys
from dataclasses import dataclass, field

import pefile

# The targets of each indirect call site, by the function the site is in and the operand of the
# call. A site with no module targets calls a member of a table the platform supplies (PEI
# services, a PPI of another module): its frames belong to the platform and are not counted. A set
# of module functions is
# named by the kind of table whose members they are (found in the image's data, below), so a
# function added to such a table joins the set without an edit here.
NOTIFICATIONS = "notification functions (the platform runs them from InstallPpi and NotifyPpi)"
HASH_OPERATIONS = "hash instance operations"
MEASUREMENT_SERVICE = "MeasurementPpi members"

# The C++ type of each kind of table as the linker map names a constant of that type.
TABLE_KINDS = {
    NOTIFICATIONS: "UEFI_PEI_NOTIFY_DESCRIPTOR@@",
    HASH_OPERATIONS: "UHashInstanceDescriptor@@",
    MEASUREMENT_SERVICE: "UMEASUREMENT_PPI@@",
}


@dataclass(frozen=True)
class SiteRule:
    what: str
    targets: tuple  # kinds of module tables; empty for the platform's own code only


SERVICE_NAMES = {
    24: "InstallPpi",
    32: "LocatePpi",
    36: "NotifyPpi",
    40: "GetBootMode",
    48: "GetHobList",
    52: "CreateHob",
    76: "AllocatePool",
    88: "ReportStatusCode",
    116: "RegisterForShadow",
    128: "ResetSystem2",
}


def service(offset, *targets):
    return SiteRule(f"PEI services {SERVICE_NAMES[offset]}", targets)


def member(what, *targets):
    return SiteRule(what, targets)


SITE_RULES = {
    ("PeiInstallPpi", "24"): service(24, NOTIFICATIONS),
    ("PeiNotifyPpi", "36"): service(36, NOTIFICATIONS),
    ("PeiLocatePpi", "32"): service(32),
    ("PeiGetBootMode", "40"): service(40),
    ("FindGuidHob", "48"): service(48),
    ("FindNextGuidHob", "48"): service(48),
    ("AddGuidHob", "52"): service(52),
    ("PeiAllocatePool", "76"): service(76),
    ("ReportTpmError", "88"): service(88),
    ("ResetPlatformCold", "128"): service(128),
    ("_ModuleEntryPoint", "116"): service(116),
    ("_ModuleEntryPoint", "40"): service(40),
    ("TokenGet8", "4"): member("TokenPcdPpi Get8"),
    ("TokenGet32", "12"): member("TokenPcdPpi Get32"),
    ("TokenSet32", "68"): member("TokenPcdPpi Set32"),
    ("SecurityPcdGet8", "4"): member("EFI_PEI_PCD_PPI Get8Ex"),
    ("SecurityPcdGetPtr", "20"): member("EFI_PEI_PCD_PPI GetPtrEx"),
    ("SecurityPcdSet8", "32"): member("EFI_PEI_PCD_PPI Set8Ex"),
    ("LocateMember", "%eax"): member("CryptoServicesPpi member"),
    ("CryptoHashContextSize", "%eax"): member("CryptoServicesPpi member"),
    ("CryptoHashStart", "%eax"): member("CryptoServicesPpi member"),
    ("CryptoHashFeed", "%eax"): member("CryptoServicesPpi member"),
    ("CryptoHashFinish", "%eax"): member("CryptoServicesPpi member"),
    ("CreateBootGuardEventLog", "60"): member("TokenPcdPpi Set8"),
}
# The measurement service runs the registered hash instances' operations through their
# descriptors, from the service itself and from the finish step that has a frame of its own.
for caller in ("HashLogExtendEvent", "FinishDigests"):
    for displacement in ("16", "20", "-4", "0"):
        SITE_RULES[(caller, displacement)] = member("hash instance operation", HASH_OPERATIONS)
# The policy measurement calls the measurement service through MeasurementPpi, in whichever
# function the optimiser leaves that call.
for caller in ("ExtendPolicyEvent", "MeasurePolicyBlock", "CreateBootGuardEventLog"):
    SITE_RULES[(caller, "0")] = member(
        "MeasurementPpi HashLogExtendEvent (the policy measurement)", MEASUREMENT_SERVICE
    )


class AnalysisError(Exception):
    pass


@dataclass
class Function:
    name: str
    start: int
    end: int
    frame: int = 0  # deepest point of its own frame, return address not counted
    calls: list = field(default_factory=list)  # (depth at the call, callee start, tail call)
    indirect: list = field(default_factory=list)  # (address, operand, depth)
    resolved: list = field(default_factory=list)  # indirect sites as calls to module targets
    pops: int = 0  # bytes of arguments its ret pops


def short_name(symbol):
    """The name a person reads: ?Name@Scope@@... -> Name, ??$Init@$00@... -> Init<1>, _name -> name."""
    template = re.match(r"^\?\?\$(\w+)@\$0(A|\d)@", symbol)
    if template:
        value = 0 if template.group(2) == "A" else int(template.group(2)) + 1
        return f"{template.group(1)}<{value}>"
    if symbol.startswith("?"):
        return symbol.lstrip("?").split("@")[0]
    return symbol[1:] if symbol.startswith("_") else symbol


def read_map(path):
    """Code and data symbols of section 1 (.text, with .rdata merged into it)."""
    symbols = []
    code_end = None
    for line in open(path, encoding="utf-8", errors="replace"):
        parts = line.split()
        if len(parts) >= 4 and parts[0] == "0001:00000000" and parts[2] == ".text":
            code_end = int(parts[1].rstrip("H"), 16)
        if len(parts) >= 3 and re.fullmatch(r"000[12]:[0-9a-f]{8}", parts[0]):
            if re.fullmatch(r"[0-9a-f]{16}", parts[2]):
                symbols.append((int(parts[2], 16), parts[1], parts[0].startswith("0001")))
    if code_end is None:
        raise AnalysisError(f"{path}: no .text contribution in the map")
    return symbols, code_end


def disassemble(objdump, image):
    listing = subprocess.run(
        [objdump, "-d", "--no-show-raw-insn", image], check=True, capture_output=True, text=True
    ).stdout
    instructions = {}
    order = []
    for line in listing.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if match and not line.endswith(">:"):
            address = int(match.group(1), 16)
            instructions[address] = (match.group(2), match.group(3).split("#")[0].strip())
            order.append(address)
    following = {a: b for a, b in zip(order, order[1:])}
    return instructions, following


def branch_target(operands):
    match = re.match(r"^0x([0-9a-f]+)", operands)
    return int(match.group(1), 16) if match else None


def analyse(function, instructions, following, starts):
    """Follows every path of one function with its stack depth (bytes below its return address)."""
    depth_at = {}
    pending = [(function.start, 0, None)]
    deepest = 0
    pops = set()

    def fail(address, what):
        raise AnalysisError(f"{function.name} at {address:#x}: {what}")

    while pending:
        address, depth, ebp = pending.pop()
        while True:
            if not (function.start <= address < function.end):
                break
            if address in depth_at:
                if depth_at[address] != depth:
                    fail(address, f"reached with stack depths {depth_at[address]} and {depth}")
                break
            if address not in instructions:
                fail(address, "not an instruction boundary of the disassembly")
            depth_at[address] = depth
            deepest = max(deepest, depth)
            mnemonic, operands = instructions[address]
            next_address = following.get(address)
            writes_esp = operands.endswith("%esp") and not mnemonic.startswith(("cmp", "test"))

            if mnemonic in ("retl", "ret"):
                pops.add(int(operands.lstrip("$"), 0) if operands else 0)
                break
            if mnemonic in ("int3", "ud2", "hlt"):
                break
            if mnemonic == "pushl":
                depth += 4
            elif mnemonic == "pushw":
                depth += 2
            elif mnemonic in ("pushal", "pushfl"):
                depth += 32 if mnemonic == "pushal" else 4
            elif mnemonic in ("popl", "popal", "popfl", "popw"):
                depth -= {"popl": 4, "popal": 32, "popfl": 4, "popw": 2}[mnemonic]
                if operands == "%ebp":
                    ebp = None
            elif mnemonic == "movl" and operands == "%esp, %ebp":
                ebp = depth
            elif mnemonic == "leave":
                if ebp is None:
                    fail(address, "leave without a frame pointer")
                depth, ebp = ebp - 4, None
            elif writes_esp:
                depth = adjusted_depth(mnemonic, operands, depth, ebp, address, fail)
            elif mnemonic == "calll":
                if operands.startswith("*") or operands.startswith("%"):
                    function.indirect.append((address, operands.lstrip("*"), depth))
                else:
                    target = branch_target(operands)
                    if target not in starts:
                        fail(address, f"call to {operands}, which is no function of the map")
                    function.calls.append((depth, target, False))
                    depth -= starts[target].pops
            elif mnemonic.startswith("j"):
                if operands.startswith("*"):
                    function.indirect.append((address, operands.lstrip("*"), depth))
                    break
                target = branch_target(operands)
                if target is None:
                    fail(address, f"jump to {operands}")
                inside = function.start <= target < function.end
                if mnemonic == "jmp":
                    if inside:
                        address = target
                        continue
                    if target not in starts:
                        fail(address, f"jump to {operands}, which is no function of the map")
                    function.calls.append((depth, target, True))
                    break
                if inside:
                    pending.append((target, depth, ebp))
                elif target in starts:
                    function.calls.append((depth, target, True))
                else:
                    fail(address, f"branch to {operands} outside the function")
            if depth < 0:
                fail(address, "pops more than it pushed")
            if next_address is None:
                break
            address = next_address
    if pops and pops != {function.pops}:
        raise AnalysisError(f"{function.name}: returns popping {sorted(pops)} bytes")
    function.frame = deepest


def callee_pops(function, instructions):
    popped = {
        int(operands.lstrip("$"), 0) if operands else 0
        for address, (mnemonic, operands) in instructions.items()
        if function.start <= address < function.end and mnemonic in ("retl", "ret")
    }
    return max(popped, default=0)


def adjusted_depth(mnemonic, operands, depth, ebp, address, fail):
    immediate = re.fullmatch(r"\$(-?(?:0x)?[0-9a-f]+), %esp", operands)
    if mnemonic == "subl" and immediate:
        return depth + int(immediate.group(1), 0)
    if mnemonic == "addl" and immediate:
        return depth - int(immediate.group(1), 0)
    if mnemonic == "andl" and immediate:
        # Realigning a 4-byte aligned stack to 2^n bytes moves it down by at most 2^n - 4.
        return depth + (-int(immediate.group(1), 0)) - 4
    from_frame = re.fullmatch(r"(-?\d*)\(%ebp\), %esp", operands)
    if mnemonic == "leal" and from_frame:
        if ebp is None:
            fail(address, "ESP from EBP without a frame pointer")
        return ebp - int(from_frame.group(1) or "0")
    from_stack = re.fullmatch(r"(-?\d*)\(%esp\), %esp", operands)
    if mnemonic == "leal" and from_stack:
        return depth - int(from_stack.group(1) or "0")
    if mnemonic == "movl" and operands == "%ebp, %esp":
        if ebp is None:
            fail(address, "ESP from EBP without a frame pointer")
        return ebp
    fail(address, f"stack pointer changed by '{mnemonic} {operands}'")
    return depth


def table_members(image, symbols, code_end):
    """Module functions stored in each kind of table: (kind, offset in its table) -> starts."""
    pe = pefile.PE(image)
    base = pe.OPTIONAL_HEADER.ImageBase
    text = next(s for s in pe.sections if s.Name.rstrip(b"\0") == b".text")
    data_symbols = sorted((address, name) for address, name, in_text in symbols)
    members = {}
    taken = set()
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for entry in block.entries:
            if entry.type != pefile.RELOCATION_TYPE["IMAGE_REL_BASED_HIGHLOW"]:
                continue
            value = pe.get_dword_at_rva(entry.rva)
            if not (base + text.VirtualAddress <= value < base + text.VirtualAddress + code_end):
                continue
            taken.add(value)
            site = base + entry.rva
            owner = max(((a, n) for a, n in data_symbols if a <= site), default=None)
            if owner is None:
                continue
            for kind, mangled in TABLE_KINDS.items():
                if mangled in owner[1]:
                    members.setdefault(kind, set()).add(value)
    return members, taken


def worst_case(start, functions, memo, visiting, path_of):
    if start in memo:
        return memo[start]
    function = functions[start]
    if start in visiting:
        raise AnalysisError(f"recursion through {function.name}")
    visiting.add(start)
    best, best_path = function.frame, []
    for depth, callee, tail in function.calls + function.resolved:
        below = worst_case(callee, functions, memo, visiting, path_of)
        total = depth + (0 if tail else 4) + below
        if total > best:
            best, best_path = total, [callee]
    visiting.discard(start)
    memo[start] = best
    path_of[start] = best_path
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("objdump")
    parser.add_argument("image")
    parser.add_argument("map")
    parser.add_argument("--target", type=int, default=0)
    args = parser.parse_args()

    symbols, code_end = read_map(args.map)
    pe = pefile.PE(args.image, fast_load=True)
    text_start = pe.OPTIONAL_HEADER.ImageBase + next(
        s.VirtualAddress for s in pe.sections if s.Name.rstrip(b"\0") == b".text"
    )
    code = sorted({a: n for a, n, in_text in symbols if in_text and a < text_start + code_end}.items())
    functions = {}
    for index, (start, name) in enumerate(code):
        end = code[index + 1][0] if index + 1 < len(code) else text_start + code_end
        functions[start] = Function(short_name(name), start, end)

    instructions, following = disassemble(args.objdump, args.image)
    # A caller's depth after a call depends on the arguments the callee pops, known from its ret.
    for function in functions.values():
        function.pops = callee_pops(function, instructions)
    for function in functions.values():
        analyse(function, instructions, following, functions)

    members, taken = table_members(args.image, symbols, code_end)
    for start in taken:
        if start not in functions:
            raise AnalysisError(f"an address in the image points into code at {start:#x}, no function start")
        if functions[start].pops:
            raise AnalysisError(f"{functions[start].name} is reached through a pointer but pops its arguments")

    report = []
    unknown = []
    for function in functions.values():
        for address, operand, depth in function.indirect:
            displacement = re.match(r"^(-?\d*)\(", operand)
            key = displacement.group(1) or "0" if displacement else operand
            rule = SITE_RULES.get((function.name, key))
            if rule is None:
                unknown.append(f"{function.name} at {address:#x}: call *{operand}")
                continue
            targets = sorted(set().union(*(members.get(k, set()) for k in rule.targets)))
            for target in targets:
                function.resolved.append((depth, target, False))
            names = ", ".join(functions[t].name for t in targets) or "none of the module's"
            report.append(f"  {function.name} at {address:#x}, call *{operand}: {rule.what}; module targets: {names}")
    if unknown:
        raise AnalysisError("indirect calls without a stated target set:\n  " + "\n  ".join(unknown))

    memo, path_of = {}, {}
    # What the platform calls: the entry point, the notifications and the measurement service.
    roots = [s for s, f in functions.items() if f.name == "_ModuleEntryPoint"]
    for kind in (NOTIFICATIONS, MEASUREMENT_SERVICE):
        roots += sorted(members.get(kind, set()))
    print("Worst-case stack, from the image's machine code (every push, call and frame counted):")
    worst = 0
    for root in roots:
        # Below the caller's arguments: the return address and everything the module pushes.
        total = worst_case(root, functions, memo, set(), path_of) + 4
        chain, at = [functions[root].name], root
        while path_of.get(at):
            at = path_of[at][0]
            chain.append(functions[at].name)
        print(f"  {functions[root].name:<26} {total:5d} bytes: {' > '.join(chain)}")
        worst = max(worst, total)
    print("Indirect call sites and the targets the bound assumes (the platform's own frames not counted):")
    print("\n".join(sorted(report)))
    verdict = "" if not args.target else (
        f", within the target of {args.target}" if worst <= args.target else f", ABOVE the target of {args.target}"
    )
    print(f"Worst case: {worst} bytes{verdict}")


if __name__ == "__main__":
    try:
        main()
    except AnalysisError as error:
        print(f"stack_bound: {error}", file=sys.stderr)
        sys.exit(1)
