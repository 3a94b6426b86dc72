// One run of a scenario on the board: its attempts as the board saw them, the same attempts
// through the one report pipeline as dumped-boot records (the last one's PCR values read from
// the board's TPM), and what only a simulator knows besides: which TPM interface it modelled,
// extends whose answers a command fault lost, the register trace and the virtual time.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/board/board_config.h"
#include "sim/board/boot_result.h"
#include "sim/machine.h"
#include "tools/mbsim/replay/log_replay.h"

namespace mbsim {

struct Simulation {
  sim::RunResult run; // run.boots[i] is the attempt of replay.boots[i]
  LogReplay replay;
  sim::TpmInterfaceKind interface = sim::TpmInterfaceKind::Fifo;
  bool tis = false;
  bool crb_idle_bypass = false;
  // Why the TPM gave no PCR values for the last attempt's record, when it did not answer.
  std::optional<std::string> tpm_read_error;
  // PCRs that an extend of the log's attempts changed although a command fault spoilt its answer:
  // the TPM extended them, the module logged nothing.
  std::set<uint32_t> lost_extends;
  std::vector<sim::Access> trace;
  uint64_t virtual_time_us = 0;
};

// Runs every boot. Throws sim::PlatformHalted when the startup ACM stops a boot, and
// std::invalid_argument when the board cannot be built from the configuration.
Simulation RunSimulation(sim::BoardConfig config, bool trace);

// The TPM interface as the report names it: fifo, tis, crb or absent.
std::string InterfaceName(const Simulation& simulation);

} // namespace mbsim
