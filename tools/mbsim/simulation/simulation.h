// One run of a scenario on the board and what mbsim reports of it: the boots, the event log the
// TPM's current PCRs stand on, its replay beside the TPM's PCRs, and the register trace.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/board/board_config.h"
#include "sim/board/boot_result.h"
#include "sim/eventlog/event.h"
#include "sim/eventlog/replay.h"
#include "sim/eventlog/tpm_comparison.h"
#include "sim/machine.h"

namespace mbsim {

struct Simulation {
  sim::RunResult run;
  sim::TpmInterfaceKind interface = sim::TpmInterfaceKind::Fifo;
  bool tis = false;
  bool crb_idle_bypass = false;
  // The event log since the TPM last started afresh: the boot (attempt) whose TPM2_Startup
  // cleared the PCRs, and the S3 resumes after it that restored the TPM's state.
  std::vector<eventlog::Event> events;
  std::vector<eventlog::Sha1Event> sha1_events;
  std::vector<size_t> log_attempts; // indices into run.boots whose records make up the log
  uint32_t active_hash_mask = 0;    // at the end: the banks of the exported log
  eventlog::PcrValues replayed;     // the compared PCRs: 0 to 7 and those the log extends or sets
  eventlog::PcrValues tpm;          // TPM2_PCR_Read of the same PCRs
  std::optional<std::string> tpm_read_error;
  // The last attempt left TpmFailureHob: the verdict never matches, and the PCRs are still read
  // from the TPM and compared with the replay of the records logged before the failure.
  bool tpm_failed = false;
  // PCRs that an extend of the log's attempts changed although a command fault spoilt its answer:
  // the TPM extended them, the module logged nothing.
  std::set<uint32_t> lost_extends;
  eventlog::ReplayVerdict verdict;
  std::vector<sim::Access> trace;
  uint64_t virtual_time_us = 0;
};

// Runs every boot. Throws sim::PlatformHalted when the startup ACM stops a boot, and
// std::invalid_argument when the board cannot be built from the configuration.
Simulation RunSimulation(sim::BoardConfig config, bool trace);

// The TPM interface as the report names it: fifo, tis, crb or absent.
std::string InterfaceName(const Simulation& simulation);

} // namespace mbsim
