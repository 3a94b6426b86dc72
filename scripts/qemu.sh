#!/usr/bin/env bash
# Boots the shipped module on QEMU q35 with the project's platform ROM, on the platform a scenario
# describes (mbsim --qemu-config realises it: the ROM's configuration, QEMU's tpm-tis or tpm-crb
# device and a fresh swtpm), and prints mbsim's report of the boot's HOB-list dump
# (docs/qemu.md). Exit status: mbsim's (0 the log replays, 3 it does not, 1 unusable dump), or 2
# when the scenario or the options are wrong or the run did not complete.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  cat <<'EOF'
usage: scripts/qemu.sh [SCENARIO.json] [shorthands] [options]
  SCENARIO.json          the platform to boot (default: scenarios/qemu/default.json); the keys the
                         QEMU platform cannot realise are refused by mbsim --qemu-config
shorthands, each changing the scenario's keys:
  --crb                  QEMU's tpm-crb device (tpm.interface "crb")
  --no-tpm               no TPM device at all (tpm.interface "absent")
  --banks LIST           swtpm's banks at power-on, e.g. sha256 or sha1,sha256 (tpm.banks)
  --token KEY=VALUE      a configuration token by its scenario key (repeatable), e.g.
                         --token active_hash_mask=0x6
  --tpm-device-instance tpm20|tpm12|none|unset   (tokens.tpm_device_instance; unset: null)
  --no-crypto            the platform offers no crypto services (crypto.present false)
  --s3 state|lost        after the boot, suspend to S3 with the TPM state saved (or lost) and resume
  --measure "PCR TYPE TEXT"  another module measures TEXT (repeatable), e.g. "8 0xd hello"
options:
  --rom FILE             the ROM (default: build/ia32-image/platforms/qemu/qemu_rom.bin, built if
                         missing)
  --mbsim FILE           mbsim (default: build/host/tools/mbsim/mbsim, built if missing)
  --dir DIR              where the run's files go (default: a new temporary directory)
  --tpm-cache DIR        where swtpm states made for bank sets are kept, one per bank set and
                         swtpm version (default: build/swtpm-states)
  --timeout SECONDS      bound of the QEMU run (default 120)
  --eventlog FILE, --sha1-log FILE, --json FILE   passed to mbsim hobs
EOF
}
fail() {
  echo "qemu.sh: $*" >&2
  exit 2
}

scenario=""
shorthands=()
timeout_seconds=120
rom=""
mbsim=""
dir=""
tpm_cache=""
report=()
while [ $# -gt 0 ]; do
  case "$1" in
  --crb | --no-tpm | --no-crypto) shorthands+=("$1") ;;
  --banks | --token | --tpm-device-instance | --s3 | --measure)
    shorthands+=("$1" "${2:?$1 needs a value}"); shift ;;
  --rom) rom=${2:?}; shift ;;
  --mbsim) mbsim=${2:?}; shift ;;
  --dir) dir=${2:?}; shift ;;
  --tpm-cache) tpm_cache=${2:?}; shift ;;
  --timeout) timeout_seconds=${2:?}; shift ;;
  --eventlog | --sha1-log | --json) report+=("$1" "${2:?$1 needs a file}"); shift ;;
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; fail "unknown option $1" ;;
  *) [ -z "$scenario" ] || fail "one scenario file, not $scenario and $1"
    scenario=$1 ;;
  esac
  shift
done
scenario=${scenario:-$root/scenarios/qemu/default.json}
[ -f "$scenario" ] || fail "no scenario file $scenario"

if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qemu-boot.XXXXXX")
else
  rm -rf "$dir"
fi
state=$dir/tpm
mkdir -p "$state"
tpm_cache=${tpm_cache:-$root/build/swtpm-states}
# shellcheck source=scripts/qemu_platform.sh
source "$root/scripts/qemu_platform.sh"

if [ -z "$rom" ]; then
  rom=$root/build/ia32-image/platforms/qemu/qemu_rom.bin
  [ -f "$rom" ] || build_preset "the module image and the ROM" ia32-image
fi
[ -f "$rom" ] || fail "no ROM at $rom"
if [ -z "$mbsim" ]; then
  mbsim=$root/build/host/tools/mbsim/mbsim
  [ -x "$mbsim" ] || build_preset mbsim host mbsim
fi
[ -x "$mbsim" ] || fail "no mbsim at $mbsim"

realise_scenario "$scenario" "$mbsim" "${shorthands[@]}"
case "$device" in tpm-tis | tpm-crb | none) ;; *) fail "mbsim --qemu-config named no TPM device" ;; esac

ram=""
trap 'stop_own_processes; [ -z "$ram" ] || rm -f "$ram"' EXIT

# A fresh state directory has these banks allocated; any other set takes a state that swtpm_setup
# made. swtpm_setup takes most of a second, so its state is made once per bank set and swtpm
# version, kept in the cache and copied into each run's state directory. Every copy is the same
# manufactured TPM (the same primary seeds; swtpm_setup makes no EK here), which a PEI boot cannot
# tell from a fresh one: it starts the TPM with TPM2_Startup(CLEAR) and uses no key.
fresh_state_banks=sha1,sha256,sha384,sha512
copy_cached_state() {
  local version entry making
  # swtpm_setup exits with 1 after printing its version.
  version=$(swtpm_setup --version 2>&1 || true)
  [[ $version =~ version\ ([0-9][^ ,]*) ]] || fail "swtpm_setup --version names no version: $version"
  entry=$tpm_cache/$banks-swtpm-${BASH_REMATCH[1]}
  if [ ! -f "$entry/tpm2-00.permall" ]; then
    mkdir -p "$tpm_cache"
    making=$(mktemp -d "$tpm_cache/.making.XXXXXX")
    swtpm_setup --tpm2 --tpmstate "$making" --pcr-banks "$banks" >"$dir/swtpm_setup.log" 2>&1 ||
      { rm -rf "$making"; fail "swtpm_setup failed (see $dir/swtpm_setup.log)"; }
    # Another run may have made the same entry meanwhile: then its state is kept and this one goes.
    mv -T "$making" "$entry" 2>/dev/null || rm -rf "$making"
  fi
  cp "$entry/tpm2-00.permall" "$state/"
}

tpm_args=()
if [ "$device" != none ]; then
  if [ "$banks" != "$fresh_state_banks" ]; then
    copy_cached_state
  fi
  start_swtpm
  tpm_args=(-chardev "socket,id=chrtpm,path=$state/ctrl" -tpmdev emulator,id=tpm0,chardev=chrtpm
    -device "$device,tpmdev=tpm0")
fi

# The console goes into the ROM's console log in RAM (docs/qemu.md): QEMU's RAM is a file here,
# and the log is read from it after the run, so that no byte costs a host write as each byte at
# the debug port does. The port keeps what the log has no room for, and anything before it.
# The memory file is on a RAM file system where there is one: a sparse file on disk makes every
# first touch of guest memory read ahead and clear pages.
ram_mib=128
ram_dir=/dev/shm
[ -d "$ram_dir" ] && [ -w "$ram_dir" ] || ram_dir=$dir
ram=$(mktemp "$ram_dir/qemu-boot-ram.XXXXXX")
log_base=""
log_size=""
while read -r define name value; do
  [ "$define" = "#define" ] || continue
  case "$name" in
  CONSOLE_LOG_BASE) log_base=$value ;;
  CONSOLE_LOG_SIZE) log_size=$value ;;
  esac
done <"$root/platforms/qemu/memory_map.inc"
[ -n "$log_base" ] && [ -n "$log_size" ] || fail "platforms/qemu/memory_map.inc places no console log"
# console.txt: the log's text, then the port's bytes. The log's header: "MBCONLOG", the text's
# length and the log's capacity, each 32 bits little-endian.
write_console() {
  local header length=0
  header=($(od -An -v -tu1 -j $((log_base)) -N 16 "$ram" 2>/dev/null || true))
  if [ "${#header[@]}" -eq 16 ] && [ "${header[*]:0:8}" = "77 66 67 79 78 76 79 71" ]; then
    length=$((header[8] | header[9] << 8 | header[10] << 16 | header[11] << 24))
    [ "$length" -le $((log_size - 16)) ] || length=0
  fi
  {
    if [ "$length" -gt 0 ]; then
      dd if="$ram" bs=64K iflag=skip_bytes,count_bytes skip=$((log_base + 16)) count="$length" \
        status=none
    fi
    if [ -s "$dir/debug_port.txt" ]; then
      cat "$dir/debug_port.txt"
    fi
  } >"$dir/console.txt"
  rm -f "$ram" "$dir/debug_port.txt"
}

# qemu32 is pinned: its CPUID leaf 0x15 reads leaf 4's values (docs/qemu.md). No default devices
# (VGA, network card, drives, serial port, monitor): the PEI boot uses none, and they take a fifth
# of QEMU's start.
set +e
timeout "$timeout_seconds" qemu-system-i386 -machine q35,memory-backend=ram -cpu qemu32 \
  -m "$ram_mib" -object "memory-backend-file,id=ram,size=${ram_mib}M,mem-path=$ram,share=on" \
  -bios "$rom" -nodefaults -display none -pidfile "$dir/qemu.pid" \
  -device isa-debugcon,iobase=0x402,chardev=dbg -chardev "file,id=dbg,path=$dir/debug_port.txt" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  -fw_cfg "name=opt/measured-boot/config,file=$dir/config" \
  -fw_cfg name=opt/measured-boot/console-log,string=ram "${tpm_args[@]}"
status=$?
set -e
stop_own_processes
trap - EXIT
write_console

case $status in
33) ;;
124) fail "QEMU did not finish within $timeout_seconds s (console: $dir/console.txt)" ;;
35) grep -h 'exception' "$dir/console.txt" >&2 || true
  fail "a processor exception ended the boot (console: $dir/console.txt)" ;;
37) grep -h 'qemurom: error' "$dir/console.txt" >&2 || true
  fail "the platform stopped with an error (console: $dir/console.txt)" ;;
39) fail "a PEIM shut the platform down (console: $dir/console.txt)" ;;
*) fail "QEMU exited with status $status (console: $dir/console.txt)" ;;
esac
echo "console: $dir/console.txt"
exec "$mbsim" hobs "${report[@]}" "$dir/console.txt"
