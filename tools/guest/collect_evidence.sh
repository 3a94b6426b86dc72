#!/bin/sh
# What the guest sends back after its boot, collected from its TPM: the event log it was handed
# (copied as it is), tpm2_eventlog's reading of it, the PCR values, and a quote with the enrolled
# attestation key over the nonce of every allocated bank's PCRs 0-7 and every other PCR the log
# extends but PCR 10, which IMA extends after the firmware. /init runs it; so do the host's tests,
# against swtpm. The tpm2 multicall binary and the TCTI come from the caller.
#
# usage: collect_evidence.sh LOG NONCE OUT_DIR
set -eu
log=$1 nonce=$2 out=$3
readonly ak_handle=0x81010002

cp "$log" "$out/binary_bios_measurements"
cd "$out"
tpm2 eventlog binary_bios_measurements >eventlog.yaml 2>eventlog.err || {
  echo "tpm2_eventlog refused the log: $(cat eventlog.err)"
  exit 1
}
tpm2 pcrread >pcrread.txt

pcrs=$(awk '/PCRIndex:/ { pcr = $2 }
            /EventType:/ && $2 != "EV_NO_ACTION" && pcr != 10 { print pcr }' eventlog.yaml)
pcrs=$(printf '%s\n' 0 1 2 3 4 5 6 7 $pcrs | sort -un | tr '\n' ',' | sed 's/,$//')
# A bank tpm2_pcrread lists with no PCR under it is not allocated.
banks=$(awk '/^ *[a-z0-9_]+:$/ { bank = $1; sub(":", "", bank) }
             / : 0x/ && bank != "" { print bank; bank = "" }' pcrread.txt)
selection=""
for bank in $banks; do
  selection="${selection:+$selection+}$bank:$pcrs"
done
echo "$selection" >quote.selection
tpm2 quote -c "$ak_handle" -l "$selection" -q "$nonce" -g sha256 \
  -m quote.msg -s quote.sig -o quote.pcrs >quote.txt 2>&1 || {
  echo "tpm2_quote of $selection failed: $(tail -n 1 quote.txt)"
  exit 1
}
