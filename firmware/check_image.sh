#!/usr/bin/env bash
# Checks the linked module image: PE32 for i386, an EFI boot service driver entered at
# _ModuleEntryPoint, with base relocations, no import table, no TLS and no C runtime sections.
# Usage: check_image.sh <llvm-readobj> <image> <linker map>
set -euo pipefail
readobj=$1
image=$2
map=$3

failures=0
fail() {
  echo "image check failed: $*" >&2
  failures=$((failures + 1))
}

headers=$("$readobj" --file-headers --sections "$image")
field() { awk -v key="$1:" '$1 == key { print $2; exit }' <<<"$headers"; }

[ "$(field Machine)" = "IMAGE_FILE_MACHINE_I386" ] || fail "machine is $(field Machine), not i386"
grep -q "Magic: 0x10B" <<<"$headers" || fail "not a PE32 image (optional header magic 0x10B)"
grep -q "Subsystem: IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER (0xB)" <<<"$headers" ||
  fail "subsystem is not EFI boot service driver (11)"

entry=$(field AddressOfEntryPoint)
base=$(field ImageBase)
symbol=$(awk '$2 == "__ModuleEntryPoint" { print $3; exit }' "$map")
if [ -z "$symbol" ]; then
  fail "_ModuleEntryPoint not in the linker map"
elif [ $((16#$symbol - base)) -ne $((entry)) ]; then
  fail "entry point $entry is not _ModuleEntryPoint (RVA $(printf '0x%X' $((16#$symbol - base))))"
fi

[ $(($(field BaseRelocationTableRVA))) -ne 0 ] && [ $(($(field BaseRelocationTableSize))) -ne 0 ] ||
  fail "no base relocations"
[ $(($(field ImportTableRVA))) -eq 0 ] && [ $(($(field ImportTableSize))) -eq 0 ] ||
  fail "the image has an import table"
[ $(($(field TLSTableRVA))) -eq 0 ] && [ $(($(field TLSTableSize))) -eq 0 ] ||
  fail "the image has a TLS directory"

sections=$(awk '$1 == "Name:" { print $2 }' <<<"$headers")
grep -qx ".reloc" <<<"$sections" || fail "no .reloc section"
if grep -qE '^\.(CRT|tls)' <<<"$sections"; then
  fail "C runtime or TLS sections present: $(grep -E '^\.(CRT|tls)' <<<"$sections" | tr '\n' ' ')"
fi

[ "$failures" -eq 0 ] || exit 1
echo "image checks passed: $(wc -c <"$image") bytes, sections $(tr '\n' ' ' <<<"$sections")"
