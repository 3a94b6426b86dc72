// PCR replay of an event log and its comparison with the PCR values a TPM reports.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "sim/eventlog/algorithms.h"
#include "sim/eventlog/event.h"

namespace eventlog {

// Algorithm id -> PCR index -> value.
using PcrValues = std::map<uint16_t, std::map<uint32_t, Bytes>>;

struct ReplayResult {
  // Every PCR an event extends or sets, in every replayed bank.
  PcrValues pcrs;
  // Banks of the log without a hash the tool can compute; they are left out of pcrs.
  std::vector<uint16_t> unreplayed_banks;
};

// Follows the TCG PC Client firmware profile: PCRs start all zero; EV_NO_ACTION never extends;
// a StartupLocality event (EV_NO_ACTION in PCR 0, data "StartupLocality\0" and the locality
// byte) sets PCR 0's starting value in every bank to zeros ending in the locality byte, as long
// as nothing has extended PCR 0 yet; any other event extends its PCR with its digest of each
// bank: new = H(old || digest). An event without a digest of a bank leaves that bank alone.
ReplayResult ReplayEvents(std::span<const Event> events, std::span<const AlgorithmSize> banks);

// Locality of a StartupLocality event, if the event is one.
std::optional<uint8_t> StartupLocalityOf(const Event& event);

struct PcrMismatch {
  uint16_t algorithm;
  uint32_t pcr;
  Bytes expected; // what the TPM reports; empty when it reports nothing for this PCR
  Bytes actual;   // what the replay gives; all zero for a PCR no event touched
  bool operator==(const PcrMismatch&) const = default;
};

struct ReplayVerdict {
  bool matches = true;
  std::vector<PcrMismatch> mismatches; // by bank, then PCR index
};

// Compares every PCR either side names.
ReplayVerdict CompareWithTpm(const PcrValues& replayed, const PcrValues& tpm);

} // namespace eventlog
