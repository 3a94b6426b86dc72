#!/usr/bin/env bash
# Footprint report of the module as shipped, a benchmark: the size of the image and of its packaged
# forms beside it, and the worst-case stack derived from the image's own machine code, each of the
# TE form and the stack against its target. Nothing here fails on a figure above its target.
# Usage: footprint.sh <python3> <llvm-objdump> <image> <linker map>
set -euo pipefail
python=$1
objdump=$2
image=$3
map=$4

# The limits the figures are printed against: the TE form, which is what the flash holds, and the
# worst-case stack of the whole module.
readonly kTeImageTarget=12288
readonly kStackTarget=2560

verdict() { if [ "$1" -le "$2" ]; then echo "within the target of $2"; else echo "ABOVE the target of $2"; fi; }
echo "$(basename "$image"): $(wc -c <"$image") bytes"
te="${image%.efi}.te"
te_size=$(wc -c <"$te")
echo "$(basename "$te"): $te_size bytes, $(verdict "$te_size" "$kTeImageTarget")"
ffs="${image%.efi}.ffs"
[ -f "$ffs" ] && echo "$(basename "$ffs"): $(wc -c <"$ffs") bytes"
exec "$python" "$(dirname "$0")/stack_bound.py" "$objdump" "$image" "$map" --target "$kStackTarget"
