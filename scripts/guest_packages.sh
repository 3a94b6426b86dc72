#!/usr/bin/env bash
# Fetches the Debian packages the Linux guest is made of into the build tree and unpacks them
# there, without installing them (installing a kernel package would run initramfs-tools on this
# machine): the cloud kernel (chosen by the metapackage linux-image-cloud-amd64, whatever
# version it depends on now), busybox-static, and tpm2-tools with every library its tpm2 binary
# loads, libtss2-tcti-device's included (loaded by name at run time, which ldd does not list).
# Packages already fetched are not fetched again.
#
# usage: scripts/guest_packages.sh [DIR]   (default build/guest: DIR/debs, DIR/root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/guest}
debs=$dir/debs
unpacked=$dir/root
mkdir -p "$debs"

fail() {
  echo "guest_packages.sh: $*" >&2
  exit 1
}

kernel_package() {
  apt-cache depends linux-image-cloud-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }'
}

# The package that owns a library as ldd names it (/lib/... or its /usr/lib/... twin).
owner_of() {
  local path=$1 candidate
  for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
    dpkg-query -S "$candidate" 2>/dev/null | awk -F: 'NR == 1 { print $1 }' && return 0
  done
  return 1
}

library_packages() {
  local tpm2 tcti library
  tpm2=$(command -v tpm2) || fail "no tpm2 (tpm2-tools) on this machine: run scripts/setup.sh"
  tcti=$(ldconfig -p | awk '/libtss2-tcti-device\.so\.0 / { print $NF; exit }')
  [ -n "$tcti" ] || fail "no libtss2-tcti-device.so.0 on this machine: run scripts/setup.sh"
  for library in $(ldd "$tpm2" | awk '$2 == "=>" { print $3 } $1 ~ /^\// { print $1 }') "$tcti"; do
    owner_of "$library" || fail "no package owns $library"
  done | sort -u
}

kernel=$(kernel_package)
if [ -z "$kernel" ]; then
  apt-get update -qq
  kernel=$(kernel_package)
fi
[ -n "$kernel" ] || fail "apt-cache names no image package for linux-image-cloud-amd64"

libraries=$(library_packages)
mapfile -t packages < <(printf '%s\n' "$kernel" busybox-static tpm2-tools "$libraries")
missing=()
for package in "${packages[@]}"; do
  compgen -G "$debs/${package}_*.deb" >/dev/null || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "guest_packages.sh: fetching ${missing[*]}"
  (cd "$debs" && apt-get download -qq "${missing[@]}") || fail "apt-get download failed"
fi

# The unpacked tree is made again whenever the set of packages changed.
listing=$(printf '%s\n' "${packages[@]}" | sort)
if [ ! -f "$unpacked/.packages" ] || [ "$(cat "$unpacked/.packages")" != "$listing" ]; then
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  for package in "${packages[@]}"; do
    for deb in "$debs/${package}"_*.deb; do
      dpkg-deb -x "$deb" "$unpacked"
    done
  done
  printf '%s\n' "$listing" >"$unpacked/.packages"
fi
vmlinuz=$(compgen -G "$unpacked/boot/vmlinuz-*" | head -n 1) ||
  fail "the kernel package $kernel holds no /boot/vmlinuz-*"
[ -n "$vmlinuz" ] || fail "the kernel package $kernel holds no /boot/vmlinuz-*"
ln -sf "${vmlinuz#"$dir/"}" "$dir/vmlinuz"
echo "guest_packages.sh: kernel $kernel in $dir/vmlinuz, packages unpacked in $unpacked"
