// A replayed log beside the PCR values a TPM reports. The comparison covers every bank the TPM
// has allocated, and only those: the banks the TPM's values name. In each bank that the log has
// too, one set of PCRs is compared: PCRs 0 to 7 and every PCR the log extends or sets, beside
// every PCR the TPM reports. A bank the TPM has allocated and the log has no digests for never
// matches, whatever its PCRs hold: later software could fill a zero PCR with any value, and a
// non-zero one holds measurements no event records. A bank of the log that the TPM has not
// allocated holds nothing to compare with; it is named and left out.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"

namespace eventlog {

// PCRs 0 to 7 hold the firmware's measurements: compared whether or not the log touches them,
// so that an extend the log does not record shows.
constexpr uint32_t kFirmwarePcrCount = 8;

// The replayed values of the compared PCRs; a PCR no event touched holds its reset value.
PcrValues ComparedPcrs(const ReplayResult& replay);
// The PCRs compared in a bank: PCRs 0 to 7 and every PCR the replayed banks name.
std::set<uint32_t> ComparedPcrIndices(const PcrValues& replayed);

struct PcrMismatch {
  uint16_t algorithm;
  uint32_t pcr;
  Bytes expected; // what the TPM reports; empty when it reports nothing for this PCR
  Bytes actual;   // what the replay gives; the reset value for a PCR no event touched
  bool operator==(const PcrMismatch&) const = default;
};

// A bank the TPM has allocated that the log has no digests for, with the compared PCRs the TPM
// reports in it by what they hold.
struct UnloggedBank {
  uint16_t algorithm;
  std::vector<uint32_t> nonzero_pcrs; // measured, and no event of the log says with what
  std::vector<uint32_t> zero_pcrs;    // never measured: open for later software to fill
  bool operator==(const UnloggedBank&) const = default;
};

struct ReplayVerdict {
  bool matches = true;
  std::vector<PcrMismatch> mismatches;      // by bank, then PCR index
  std::vector<std::string> malformations;   // of the log; a malformed log never matches
  std::vector<UnloggedBank> unlogged_banks; // each a mismatch of its own
  std::vector<uint16_t> unallocated_banks;  // of the log, not compared
};

// Compares the replayed PCRs with the TPM's, bank by bank over the banks tpm names.
ReplayVerdict CompareWithTpm(const PcrValues& replayed, const PcrValues& tpm);
// Compares the compared PCRs of the replay with the TPM's, and carries the replay's
// malformations into the verdict.
ReplayVerdict CompareWithTpm(const ReplayResult& replay, const PcrValues& tpm);

// "sha256 bank not in the log (non-zero PCRs 0, 2; zero PCRs 1, 3-7)".
std::string DescribeUnloggedBank(const UnloggedBank& bank);

// One line for each malformation, each PCR mismatch ("sha256 PCR 0: TPM 00.., replay 03..") and
// each unlogged bank, so the lines are empty exactly when the verdict matches.
std::vector<std::string> DescribeVerdict(const ReplayVerdict& verdict);

} // namespace eventlog
