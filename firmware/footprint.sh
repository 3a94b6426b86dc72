#!/usr/bin/env bash
# Footprint report of the module image: its size, and the worst-case stack depth of the module's
# static call chains, from the compiler's stack-usage files (.su beside each object) and the call
# relocations of the objects. Indirect calls through PPIs and PEI services are named; the frames
# behind them belong to other components and are not counted, except the module's own functions
# they are known to reach (the hash instances behind the registry, the Boot Guard notification
# that InstallPpi runs, HashLogExtendEvent behind MeasurementPpi).
# Usage: footprint.sh <llvm-objdump> <image> <object>...
set -euo pipefail
objdump=$1
image=$2
shift 2

readonly kImageTarget=16384
readonly kStackTarget=4096
# Per call: the return address and up to six pushed arguments.
readonly kCallAllowance=28

frames=$(mktemp)
edges=$(mktemp)
trap 'rm -f "$frames" "$edges"' EXIT

for object in "$@"; do
  su=${object%.obj}.su
  source=$(basename "${object%.obj}")
  if [ -f "$su" ]; then
    awk -F'\t' -v source="$source" '{ n = split($1, p, ":"); print p[n], $2, source }' "$su" >>"$frames"
  fi
  "$objdump" -dr "$object" | awk -v source="$source" '
    /^[0-9a-f]+ <.*>:$/ { fn = substr($2, 2, length($2) - 3); next }
    /IMAGE_REL_I386_REL32/ && fn != "" { print fn, $NF, "call"; next }
    /call[l]?[ \t]+\*/ && fn != "" {
      match($0, /\*-?[0-9]*\(/)
      offset = substr($0, RSTART + 1, RLENGTH - 2)
      print fn, (offset == "" ? "0" : offset), "indirect", source
    }' >>"$edges"
done

size=$(wc -c <"$image")
verdict() { if [ "$1" -le "$2" ]; then echo "within the target of $2"; else echo "ABOVE the target of $2"; fi; }
echo "MeasuredBootPei.efi: $size bytes, $(verdict "$size" "$kImageTarget")"

awk -v allowance="$kCallAllowance" -v target="$kStackTarget" '
  function short(name,   s) {
    s = name
    sub(/^\?+\$?/, "", s); sub(/@.*/, "", s)
    return s
  }
  function service(offset) {
    return (offset in services) ? services[offset] : "member at " offset
  }
  function table(source, fn, offset) {
    if (source ~ /^(pei_access|startup_sequence)/) return "PEI services " service(offset)
    if (source ~ /^config_tokens/) return "configuration PPI member at " offset
    if (source ~ /^(crypto_services|hash_instances)/) return "CryptoServicesPpi member"
    if (source ~ /^bank_hash/) return "hash instance operation"
    if (source ~ /^boot_guard/) return "MeasurementPpi HashLogExtendEvent"
    return "function pointer at " offset
  }
  function depth(fn,   i, n, best, d, callee) {
    if (fn in memo) return memo[fn]
    if (fn in visiting) { recursive[fn] = 1; return 0 }
    visiting[fn] = 1
    best = 0; next_of[fn] = ""
    n = count[fn]
    for (i = 1; i <= n; i++) {
      callee = callees[fn, i]
      if (!(callee in frame)) continue
      d = depth(callee) + allowance
      if (d > best) { best = d; next_of[fn] = callee }
    }
    delete visiting[fn]
    memo[fn] = frame[fn] + best
    return memo[fn]
  }
  function chain(fn,   text) {
    text = short(fn)
    while (next_of[fn] != "") { fn = next_of[fn]; text = text " > " short(fn) }
    return text
  }
  function add(caller, callee) {
    if ((caller, callee) in seen) return
    seen[caller, callee] = 1
    callees[caller, ++count[caller]] = callee
  }
  BEGIN {
    services[24] = "InstallPpi"; services[32] = "LocatePpi"; services[36] = "NotifyPpi"
    services[40] = "GetBootMode"; services[48] = "GetHobList"; services[52] = "CreateHob"
    services[76] = "AllocatePool"; services[88] = "ReportStatusCode"
    services[116] = "RegisterForShadow"; services[128] = "ResetSystem2"
  }
  # COFF decorates a cdecl C name with one leading underscore; stack-usage files do not.
  function undecorated(name) { return name ~ /^_/ ? substr(name, 2) : name }
  FNR == NR { frame[$1] = $2; file[$1] = $3; next }
  { $1 = undecorated($1) }
  $3 == "call" { add($1, undecorated($2)); next }
  $3 == "indirect" {
    what = table($4, $1, $2)
    if (!((what, short($1)) in listed)) {
      listed[what, short($1)] = 1
      indirect[++indirects] = short($1) ": " what
    }
    if ($4 ~ /^bank_hash/) for (f in file) if (file[f] ~ /^hash_instances/) add($1, f)
    if (what == "PEI services InstallPpi") for (f in frame) if (short(f) == "CreateBootGuardEventLog") add($1, f)
    if ($4 ~ /^boot_guard/) for (f in frame) if (short(f) == "HashLogExtendEvent") add($1, f)
  }
  END {
    print "Worst-case stack of the static call chains (frames from -fstack-usage, " allowance \
          " bytes per call for the return address and pushed arguments):"
    roots["_ModuleEntryPoint"]; roots["OnEndOfPei"]; roots["CreateBootGuardEventLog"]
    roots["HashLogExtendEvent"]
    worst = 0
    for (f in frame) {
      s = short(f)
      if (!(s in roots)) continue
      d = depth(f) + 4
      printf "  %-24s %5d bytes: %s\n", short(f), d, chain(f)
      if (d > worst) worst = d
    }
    for (f in recursive) print "  recursion through " short(f) " (counted once)"
    print "Indirect calls (the callee'"'"'s own frames are outside the module):"
    for (i = 1; i <= indirects; i++) print "  " indirect[i]
    printf "Worst case: %d bytes, %s\n", worst, (worst <= target ? "within the target of " target : "ABOVE the target of " target)
  }' "$frames" "$edges"
