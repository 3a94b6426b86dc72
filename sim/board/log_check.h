// A boot's event log beside the board's TPM: the TPM's values of the PCRs the event-log library
// compares, read with TPM2_PCR_Read in every bank the TPM has allocated, and the library's
// verdict on them.
#pragma once

#include <cstdint>
#include <set>
#include <span>

#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"
#include "sim/tpm/tpm_engine.h"

namespace sim {

// The PCRs of a PC Client TPM's bank, as a platform reads them all.
constexpr uint32_t kPcrsPerBank = 24;

// The given PCRs of every bank the TPM has allocated (TPM2_GetCapability, then TPM2_PCR_Read), a
// bank without one of them named all the same; a PCR the TPM does not report is left out. What
// the engine throws passes through.
eventlog::PcrValues ReadAllocatedPcrs(TpmEngine& engine, const std::set<uint32_t>& pcrs);
// Every PCR of every bank the TPM has allocated, as a platform prints them at the end of a boot.
eventlog::PcrValues ReadAllocatedPcrs(TpmEngine& engine);

struct LogCheck {
  eventlog::PcrValues replayed; // the compared PCRs as the log replays them, allocated banks only
  eventlog::PcrValues tpm;      // the same PCRs read from the TPM, in each bank it has allocated
  eventlog::ReplayVerdict verdict;
};

// Replays events in the banks of active_hash_mask (those of the exported log) and compares the
// compared PCRs with the TPM's in every bank it has allocated.
LogCheck CheckLogAgainstTpm(TpmEngine& engine, std::span<const eventlog::Event> events,
                            uint32_t active_hash_mask);

} // namespace sim
