// A replayed log beside the PCR values a TPM reports. One set of PCRs is compared everywhere:
// PCRs 0 to 7 and every PCR the log extends or sets, in every replayed bank.
#pragma once

#include <cstdint>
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

struct PcrMismatch {
  uint16_t algorithm;
  uint32_t pcr;
  Bytes expected; // what the TPM reports; empty when it reports nothing for this PCR
  Bytes actual;   // what the replay gives; the reset value for a PCR no event touched
  bool operator==(const PcrMismatch&) const = default;
};

struct ReplayVerdict {
  bool matches = true;
  std::vector<PcrMismatch> mismatches;    // by bank, then PCR index
  std::vector<std::string> malformations; // of the log; a malformed log never matches
};

// Compares every PCR either side names.
ReplayVerdict CompareWithTpm(const PcrValues& replayed, const PcrValues& tpm);
// Compares the compared PCRs of the replay with the TPM's values of the same PCRs, and carries
// the replay's malformations into the verdict.
ReplayVerdict CompareWithTpm(const ReplayResult& replay, const PcrValues& tpm);

// One line for each malformation and each mismatch ("sha256 PCR 0: TPM 00.., replay 03.."), so
// the lines are empty exactly when the verdict matches.
std::vector<std::string> DescribeVerdict(const ReplayVerdict& verdict);

} // namespace eventlog
