#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing, and fetches the
# Linux guest's packages into the build tree.
# The i686 flavour needs libraries of Debian's i386 architecture.
set -euo pipefail

packages=(
  cmake ninja-build g++ g++-multilib clang lld llvm
  googletest libssl-dev libssl-dev:i386 libtpms0 libtpms-dev:i386
  libcli11-dev nlohmann-json3-dev libvalijson-dev tpm2-tools python3 python3-pefile
  uefitool-cli qemu-system-x86 swtpm swtpm-tools
)

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
install_missing() {
  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: missing packages ${missing[*]} and no sudo" >&2; exit 1; }
    as_root=(sudo)
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
  fi
  echo "setup: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

[ ${#missing[@]} -eq 0 ] || install_missing
# The Linux guest of scripts/linux.sh: Debian packages fetched and unpacked into the build tree,
# not installed (scripts/guest_packages.sh); fetched once.
"$(dirname "$0")/guest_packages.sh"
