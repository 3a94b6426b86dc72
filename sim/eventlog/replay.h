// PCR replay of an event log: the values its events give the PCRs of each bank.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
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
  // Why the log cannot be the record of one boot, one line per fault, naming the event by its
  // number counted from 1 as in the exported log; empty for a well-formed log.
  std::vector<std::string> malformations;
};

// The value a PC Client TPM gives a PCR at TPM_Init: all ones for the dynamic-root PCRs 17 to 22
// (until a dynamic launch resets them), zero for every other.
Bytes PcrResetValue(uint32_t pcr, size_t digest_size);

// Follows the TCG PC Client firmware profile: PCRs start at their reset value; EV_NO_ACTION never
// extends;
// a StartupLocality event (EV_NO_ACTION in PCR 0, data "StartupLocality\0" and the locality
// byte) sets PCR 0's starting value in every bank to zeros ending in the locality byte, but only
// before any event has extended PCR 0: one after such an extend sets nothing and makes the log
// malformed. Any other event extends its PCR with its digest of each bank:
// new = H(old || digest). An event without a digest of a bank leaves that bank alone.
ReplayResult ReplayEvents(std::span<const Event> events, std::span<const AlgorithmSize> banks);

// The TPM's extend of one PCR of a bank: H(value || digest). Throws std::invalid_argument for a
// bank without a hash the tool can compute.
Bytes ExtendPcr(uint16_t algorithm, std::span<const uint8_t> value,
                std::span<const uint8_t> digest);

// Locality of a StartupLocality event, if the event is one.
std::optional<uint8_t> StartupLocalityOf(const Event& event);

} // namespace eventlog
