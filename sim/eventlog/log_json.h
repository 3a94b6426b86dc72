// JSON forms of events, PCR values and replay verdicts, shared by every mbsim report:
// events: [{pcr, type, type_value, digests: {alg: hex}, data: hex}]
// pcrs: {alg: {index: hex}}
// replay: {matches, mismatches: [{bank, pcr, expected, actual}]}, and when there are any,
// malformed: [text], unlogged_banks: [{bank, nonzero_pcrs, zero_pcrs}] (banks the TPM has
// allocated that the log has no digests for) and unallocated_banks: [bank] (banks of the log the
// TPM has not allocated, not compared)
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"

namespace eventlog {

nlohmann::json EventToJson(const Event& event);
nlohmann::json EventsToJson(std::span<const Event> events);
nlohmann::json PcrsToJson(const PcrValues& pcrs);
nlohmann::json VerdictToJson(const ReplayVerdict& verdict);

} // namespace eventlog
