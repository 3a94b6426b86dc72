#!/usr/bin/env bash
# Boots Linux from the project's QEMU platform ROM with the event log handed on, and decides, as
# an attestation service would, whether the machine booted the released firmware (docs/linux.md):
# the TPM is enrolled before the boot (an attestation key made persistent), the guest quotes its
# PCRs over a nonce the host chose and sends its evidence back, and the verifier checks it against
# the ROM dump's log and the reference values of the ROM the build made. The platform is a
# scenario, with the shorthands of scripts/qemu.sh. Exit status: the verifier's (0 attested,
# 3 rejected, 1 evidence it cannot use), or 2 when the options are wrong or the boot did not
# complete.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
  cat <<'EOF_USAGE'
usage: scripts/linux.sh [SCENARIO.json] [shorthands] [options]
  SCENARIO.json          the platform (default: scenarios/qemu/default.json)
shorthands (scripts/qemu.sh's):
  --crb, --banks LIST, --token KEY=VALUE, --tpm-device-instance ..., --no-crypto,
  --measure "PCR TYPE TEXT"
options:
  --rom FILE             the ROM to boot (default: the build's, build/ia32-image/platforms/qemu/
                         qemu_rom.bin, built if missing)
  --reference FILE       the reference values to decide with (default: mbsim reference of the
                         build's ROM on the scenario)
  --dir DIR              where the run's files go (default: a new temporary directory)
  --timeout SECONDS      bound of the QEMU run (default 120)
  --mbsim FILE, --verifier FILE   the host build's tools (default: build/host/tools/...)
EOF_USAGE
}
fail() {
  echo "linux.sh: $*" >&2
  exit 2
}

scenario=""
shorthands=()
timeout_seconds=120
rom=""
reference=""
dir=""
mbsim=$root/build/host/tools/mbsim/mbsim
verifier=$root/build/host/tools/verifier/verifier
while [ $# -gt 0 ]; do
  case "$1" in
  --crb | --no-crypto) shorthands+=("$1") ;;
  --banks | --token | --tpm-device-instance | --measure)
    shorthands+=("$1" "${2:?$1 needs a value}"); shift ;;
  --rom) rom=${2:?}; shift ;;
  --reference) reference=${2:?}; shift ;;
  --dir) dir=${2:?}; shift ;;
  --timeout) timeout_seconds=${2:?}; shift ;;
  --mbsim) mbsim=${2:?}; shift ;;
  --verifier) verifier=${2:?}; shift ;;
  -h | --help) usage; exit 0 ;;
  -*) usage >&2; fail "unknown option $1" ;;
  *) [ -z "$scenario" ] || fail "one scenario file, not $scenario and $1"
    scenario=$1 ;;
  esac
  shift
done
scenario=${scenario:-$root/scenarios/qemu/default.json}
[ -f "$scenario" ] || fail "no scenario file $scenario"
[ -z "$rom" ] || [ -f "$rom" ] || fail "no ROM at $rom"
[ -z "$reference" ] || [ -f "$reference" ] || fail "no reference values at $reference"

if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/linux-boot.XXXXXX")
else
  rm -rf "$dir" && mkdir -p "$dir"
fi
state=$dir/tpm
mkdir -p "$state"
# shellcheck source=scripts/qemu_platform.sh
source "$root/scripts/qemu_platform.sh"

built_rom=$root/build/ia32-image/platforms/qemu/qemu_rom.bin
[ -f "$built_rom" ] || build_preset "the module image and the ROM" ia32-image
if [ ! -x "$mbsim" ] || [ ! -x "$verifier" ]; then
  build_preset "mbsim and the verifier" host mbsim verifier
fi
rom=${rom:-$built_rom}

# The guest: Debian's packages unpacked into the build tree, and the initramfs made from them and
# tools/guest whenever one of its sources is newer.
guest=$root/build/guest
[ -e "$guest/vmlinuz" ] || "$root/scripts/guest_packages.sh" "$guest" >&2
initrd=$guest/initrd.gz
if [ ! -f "$initrd" ] || [ -n "$(find "$root/tools/guest" "$guest/root/.packages" -newer "$initrd" -type f)" ]; then
  python3 -B "$root/tools/guest/make_initramfs.py" "$guest/root" "$root/tools/guest" "$initrd"
fi

timing() { echo "time $1 $(date +%s.%N)" >>"$dir/timing.txt"; }
timing start

realise_scenario "$scenario" "$mbsim" "${shorthands[@]}"
case "$device" in tpm-tis | tpm-crb) ;; *) fail "attestation needs a TPM device, not '$device'" ;; esac

# What the attestation server holds for the release: the reference values of the build's ROM.
if [ -z "$reference" ]; then
  reference=$dir/reference.json
  "$mbsim" reference "$dir/scenario.json" --flash "$built_rom" -o "$reference" >"$dir/reference.txt" ||
    fail "mbsim reference failed (see $dir/reference.txt)"
fi

# Enrolment against the machine's TPM state, before the boot.
if [ "$banks" != sha1,sha256,sha384,sha512 ]; then
  swtpm_setup --tpm2 --tpmstate "$state" --pcr-banks "$banks" >"$dir/swtpm_setup.log" 2>&1 ||
    fail "swtpm_setup failed (see $dir/swtpm_setup.log)"
fi
"$root/tools/guest/enrol.sh" "$state" "$dir/enrolment" >/dev/null || fail "enrolment failed"
timing enrolled

trap stop_own_processes EXIT
start_swtpm

# The nonce: fresh for this boot, on the kernel command line, which the ROM does not measure.
nonce=$(od -An -N20 -tx1 /dev/urandom | tr -d ' \n')
echo "$nonce" >"$dir/nonce"
# A 64-bit kernel needs a CPU model with long mode (docs/linux.md). The console is the first
# serial port, the guest's files leave by the second. A platform reset (the module's bank
# reallocation) restarts the machine; the guest's power-off ends QEMU.
set +e
timeout "$timeout_seconds" qemu-system-x86_64 -machine q35 -cpu qemu64 -m 256 -bios "$rom" \
  -display none -monitor none -pidfile "$dir/qemu.pid" \
  -serial "file:$dir/linux_console.txt" -serial "file:$dir/channel.txt" \
  -device isa-debugcon,iobase=0x402,chardev=dbg -chardev "file,id=dbg,path=$dir/console.txt" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
  -fw_cfg "name=opt/measured-boot/config,file=$dir/config" \
  -chardev "socket,id=chrtpm,path=$state/ctrl" -tpmdev emulator,id=tpm0,chardev=chrtpm \
  -device "$device,tpmdev=tpm0" \
  -kernel "$guest/vmlinuz" -initrd "$initrd" -append "console=ttyS0 attest.nonce=$nonce"
status=$?
set -e
timing powered_off
stop_own_processes
trap - EXIT

case $status in
0) ;;
124) fail "QEMU did not finish within $timeout_seconds s (consoles: $dir/console.txt, $dir/linux_console.txt)" ;;
35) grep -h 'exception' "$dir/console.txt" >&2 || true
  fail "a processor exception ended the boot (console: $dir/console.txt)" ;;
37) grep -h 'qemurom: error' "$dir/console.txt" >&2 || true
  fail "the platform stopped with an error (console: $dir/console.txt)" ;;
*) fail "QEMU exited with status $status (consoles: $dir/console.txt, $dir/linux_console.txt)" ;;
esac
echo "consoles: $dir/console.txt (ROM), $dir/linux_console.txt (Linux)"
python3 -B "$root/tools/guest/receive_evidence.py" "$dir/channel.txt" "$dir/evidence" ||
  fail "the guest sent no evidence (console: $dir/linux_console.txt)"
"$mbsim" hobs "$dir/console.txt" --eventlog "$dir/rom.log" >"$dir/rom_report.txt" ||
  fail "mbsim hobs cannot replay the ROM's dump (see $dir/rom_report.txt)"
set +e
"$verifier" "$dir/evidence" --rom-log "$dir/rom.log" --reference "$reference" \
  --ak "$dir/enrolment/ak.pub" --nonce "$nonce"
verdict=$?
set -e
timing verified
exit $verdict
