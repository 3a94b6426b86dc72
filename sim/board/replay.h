// Replay of the event log the module leaves in EventLogAgileHob records: the PCR values the log
// implies, bank by bank, and their comparison with the TPM's own PCRs.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/tpm/tpm_engine.h"

namespace sim {

struct LoggedDigest {
  uint16_t algorithm;
  std::vector<uint8_t> digest;
};

// One TCG_PCR_EVENT2 record.
struct AgileRecord {
  uint32_t pcr;
  uint32_t event_type;
  std::vector<LoggedDigest> digests;
  std::vector<uint8_t> event;
};

// Parses the record at the start of a HOB's data. Its length comes from its own fields, never
// from the HOB's; throws std::runtime_error when the record runs past the data or names an
// algorithm of unknown digest size.
AgileRecord ParseAgileRecord(std::span<const uint8_t> hob_data);
// Length in bytes of the record at the start of hob_data.
size_t AgileRecordSize(std::span<const uint8_t> hob_data);

// PCR values by algorithm and PCR index, for every PCR the log touches.
using PcrValues = std::map<uint16_t, std::map<uint32_t, std::vector<uint8_t>>>;

// The PCRs the records imply in each of the given banks, starting from zero. EV_NO_ACTION never
// extends; a StartupLocality event sets PCR 0 to its locality (the last byte) in every bank.
PcrValues ReplayLog(std::span<const AgileRecord> records, std::span<const uint16_t> banks);

struct PcrComparison {
  uint16_t algorithm;
  uint32_t pcr;
  std::vector<uint8_t> replayed;
  std::vector<uint8_t> tpm;
  bool Matches() const { return replayed == tpm; }
};

// For every bank the TPM has allocated, PCRs 0 to 7 and every PCR the log touches: the replayed
// value beside TPM2_PCR_Read's.
std::vector<PcrComparison> CompareWithTpm(TpmEngine& engine, std::span<const AgileRecord> records);
// "SHA256 PCR[0]: replayed ab12..., TPM cd34..." for each comparison that does not match.
std::vector<std::string> Mismatches(std::span<const PcrComparison> comparisons);

} // namespace sim
