# shellcheck shell=bash
# What scripts/qemu.sh and scripts/linux.sh share to run a scenario on the QEMU platform: building
# what is missing, realising the scenario, and swtpm. Sourced after the script has set root, dir
# and state and defined fail.

# Builds the preset, or only the targets named, saying what for.
build_preset() {
  local what=$1 preset=$2 jobs
  shift 2
  jobs=$(nproc 2>/dev/null || echo 2)
  [ "$jobs" -gt 4 ] && jobs=4
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  echo "$(basename "$0"): building $what (preset $preset)" >&2
  (cd "$root" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" "${targets[@]}" >/dev/null)
}

# The scenario of this run, with the shorthands applied, in $dir/scenario.json; mbsim realises it
# on the QEMU platform: the ROM's configuration goes to $dir/config, the file QEMU passes in
# fw_cfg, and QEMU's and swtpm's settings come on mbsim's standard output. Sets device and banks.
realise_scenario() {
  local scenario=$1 mbsim=$2
  shift 2
  if [ $# -eq 0 ]; then
    cp "$scenario" "$dir/scenario.json"
  else
    # -S: the script takes nothing beyond the standard library, and site's start costs a tenth.
    python3 -B -S "$root/scripts/qemu_scenario.py" "$scenario" "$dir/scenario.json" "$@"
  fi
  local settings key value
  settings=$("$mbsim" --qemu-config "$dir/config" "$dir/scenario.json") ||
    fail "the QEMU platform cannot realise $scenario (above)"
  device=""
  banks=""
  while read -r key value; do
    case "$key" in
    tpm-device) device=$value ;;
    swtpm-pcr-banks) banks=$value ;;
    *) fail "mbsim --qemu-config gave the unknown setting $key" ;;
    esac
  done <<<"$settings"
}

swtpm_pid=""
# Stops this run's QEMU and swtpm, whichever still runs.
stop_own_processes() {
  if [ -f "$dir/qemu.pid" ]; then kill "$(<"$dir/qemu.pid")" 2>/dev/null || true; fi
  if [ -f "$state/swtpm.pid" ]; then kill "$(<"$state/swtpm.pid")" 2>/dev/null || true; fi
  if [ -n "$swtpm_pid" ]; then wait "$swtpm_pid" 2>/dev/null || true; fi
}

# swtpm on the state directory, its control socket polled every millisecond until it is open.
start_swtpm() {
  swtpm socket --tpm2 --terminate --tpmstate dir="$state" \
    --ctrl type=unixio,path="$state/ctrl" --log file="$state/swtpm.log",level=20 \
    --pid file="$state/swtpm.pid" &
  swtpm_pid=$!
  local poll
  for ((poll = 0; poll < 2000; ++poll)); do
    [ -S "$state/ctrl" ] && return 0
    sleep 0.001
  done
  fail "swtpm did not open its socket (see $state/swtpm.log)"
}
