#!/usr/bin/env bash
# Enrols a machine's TPM as an attestation service does, before the machine boots: against the
# TPM's state (swtpm's state directory, started here on a socket of its own and stopped again),
# an endorsement key and an attestation key under it are created and the attestation key is made
# persistent at 0x81010002, where the guest quotes with it. The verifier keeps the key's public
# part: a key the guest made for itself would prove nothing.
#
# usage: tools/guest/enrol.sh STATE_DIR OUT_DIR
#   writes OUT_DIR/ak.pub (PEM), OUT_DIR/ak.name, OUT_DIR/ek.pub; the log in OUT_DIR/enrol.log
set -euo pipefail
[ $# -eq 2 ] || { sed -n '9,10p' "$0" >&2; exit 2; }
state=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
readonly ak_handle=0x81010002
# A socket path is limited to 107 bytes: the socket lives in a short folder of its own.
sockets=$(mktemp -d /tmp/enrol.XXXXXX)
socket=$sockets/tpm
log=$out/enrol.log

fail() {
  echo "enrol.sh: $* (see $log)" >&2
  exit 1
}

stop_swtpm() {
  local pid
  [ -f "$out/enrol.pid" ] || return 0
  pid=$(cat "$out/enrol.pid")
  kill "$pid" 2>/dev/null || true
  # The state stays locked until swtpm has gone; QEMU's swtpm starts on it next.
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  rm -f "$out/enrol.pid"
  rm -rf "$sockets"
}
trap stop_swtpm EXIT

: >"$log"
swtpm socket --tpm2 --tpmstate dir="$state" --server type=unixio,path="$socket" \
  --ctrl type=unixio,path="$socket.ctrl" --flags not-need-init,startup-clear \
  --pid file="$out/enrol.pid" --log file="$log",level=1 --daemon >>"$log" 2>&1 ||
  fail "swtpm did not start on $state"
export TPM2TOOLS_TCTI="swtpm:path=$socket"

# Without a resource manager every transient object stays loaded: flush after each step.
run() {
  "$@" >>"$log" 2>&1 || fail "$1 failed"
  tpm2_flushcontext -t >>"$log" 2>&1
  tpm2_flushcontext -s >>"$log" 2>&1
}
cd "$out"
run tpm2_createek -c ek.ctx -G rsa -u ek.pub
run tpm2_createak -C ek.ctx -c ak.ctx -G ecc -g sha256 -s ecdsa -u ak.pub -f pem -n ak.name
run tpm2_evictcontrol -C o -c ak.ctx "$ak_handle"
rm -f ek.ctx ak.ctx
echo "enrol.sh: attestation key at $ak_handle, its public part in $out/ak.pub"
