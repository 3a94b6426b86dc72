#!/usr/bin/env bash
# Footprint report of the module as shipped, a benchmark: the size of the image and of its packaged
# forms beside it, and the worst-case stack derived from the image's own machine code.
# Usage: footprint.sh <python3> <llvm-objdump> <image> <linker map>
set -euo pipefail
python=$1
objdump=$2
image=$3
map=$4

readonly kImageTarget=14336
readonly kStackTarget=3072

size=$(wc -c <"$image")
verdict() { if [ "$1" -le "$2" ]; then echo "within the target of $2"; else echo "ABOVE the target of $2"; fi; }
echo "$(basename "$image"): $size bytes, $(verdict "$size" "$kImageTarget")"
for packaged in "${image%.efi}.te" "${image%.efi}.ffs"; do
  [ -f "$packaged" ] && echo "$(basename "$packaged"): $(wc -c <"$packaged") bytes"
done
exec "$python" "$(dirname "$0")/stack_bound.py" "$objdump" "$image" "$map" --target "$kStackTarget"
