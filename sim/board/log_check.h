// A boot's event log beside the board's TPM: the TPM's values of the PCRs the event-log library
// compares, read with TPM2_PCR_Read, and the library's verdict on them.
#pragma once

#include <cstdint>
#include <span>

#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"
#include "sim/tpm/tpm_engine.h"

namespace sim {

// TPM2_PCR_Read of every PCR that pcrs names, into tpm; a PCR the TPM does not report is left
// out. What the engine throws passes through, and the values read before it stay in tpm.
void ReadPcrs(TpmEngine& engine, const eventlog::PcrValues& pcrs, eventlog::PcrValues& tpm);

struct LogCheck {
  eventlog::PcrValues replayed; // the compared PCRs as the log replays them
  eventlog::PcrValues tpm;      // the same PCRs read from the TPM
  eventlog::ReplayVerdict verdict;
};

// Replays events in the banks of active_hash_mask (those of the exported log) and compares the
// compared PCRs with the TPM's.
LogCheck CheckLogAgainstTpm(TpmEngine& engine, std::span<const eventlog::Event> events,
                            uint32_t active_hash_mask);

} // namespace sim
