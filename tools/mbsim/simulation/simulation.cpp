#include "tools/mbsim/simulation/simulation.h"

#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "sim/board/board.h"
#include "sim/board/log_check.h"
#include "sim/eventlog/algorithms.h"
#include "sim/tpm/engine/tpm2_wire.h"

namespace mbsim {

namespace {

bool Succeeded(uint32_t response_code) {
  return response_code == 0 || response_code == 0x100;
}

// An S3 resume whose TPM2_Startup(TPM_SU_STATE) succeeded continues the log of the boot before;
// any other attempt starts the TPM, and so the log, afresh.
bool ContinuesLog(const sim::BootResult& attempt) {
  if (attempt.kind != sim::BootKind::S3Resume) {
    return false;
  }
  for (const sim::CommandRecord& command : attempt.tpm_commands) {
    if (command.command_code == sim::tpm2::kCcStartup) {
      return Succeeded(command.response_code);
    }
  }
  return true;
}

void CollectLog(Simulation& simulation) {
  for (size_t i = 0; i < simulation.run.boots.size(); ++i) {
    const sim::BootResult& attempt = simulation.run.boots[i];
    if (!ContinuesLog(attempt)) {
      simulation.events.clear();
      simulation.sha1_events.clear();
      simulation.log_attempts.clear();
    }
    simulation.log_attempts.push_back(i);
    for (eventlog::Event& event : sim::EventLog(attempt)) {
      simulation.events.push_back(std::move(event));
    }
    for (eventlog::Sha1Event& event : sim::Sha1EventLog(attempt)) {
      simulation.sha1_events.push_back(std::move(event));
    }
  }
}

// An extend the TPM executed whose answer a command fault spoilt or withheld.
void CollectLostExtends(Simulation& simulation) {
  for (const size_t attempt : simulation.log_attempts) {
    for (const sim::CommandRecord& command : simulation.run.boots[attempt].tpm_commands) {
      if (command.command_code == sim::tpm2::kCcPcrExtend && command.fault &&
          !command.response.empty() && command.command.size() >= sim::tpm2::kHeaderSize + 4) {
        simulation.lost_extends.insert(
            sim::tpm2::Reader(command.command, sim::tpm2::kHeaderSize).U32());
      }
    }
  }
}

void ReadTpmPcrs(Simulation& simulation, sim::TpmEngine& tpm) {
  try {
    sim::ReadPcrs(tpm, simulation.replayed, simulation.tpm);
  } catch (const std::exception& error) {
    simulation.tpm_read_error = error.what();
  }
}

} // namespace

std::string InterfaceName(const Simulation& simulation) {
  switch (simulation.interface) {
  case sim::TpmInterfaceKind::Fifo:
    return simulation.tis ? "tis" : "fifo";
  case sim::TpmInterfaceKind::Crb:
    return "crb";
  case sim::TpmInterfaceKind::Absent:
    return "absent";
  }
  return "absent";
}

Simulation RunSimulation(sim::BoardConfig config, bool trace) {
  Simulation simulation;
  simulation.interface = config.tpm.interface;
  simulation.tis = config.tpm.fifo.variant == sim::FifoVariant::Tis13;
  simulation.crb_idle_bypass = config.tpm.crb.idle_bypass;
  sim::Board board(std::move(config));
  if (trace) {
    board.GetMachine().StartTrace();
  }
  simulation.run = board.Run();
  simulation.trace = board.GetMachine().Trace();
  simulation.virtual_time_us = board.GetMachine().Microseconds();
  if (simulation.run.boots.empty()) {
    return simulation;
  }
  const sim::BootResult& last = simulation.run.boots.back();
  simulation.active_hash_mask = last.tokens.active_hash_mask;
  CollectLog(simulation);
  simulation.tpm_failed = !last.GuidHobData(pi::guids::TpmFailureHob).empty();
  const std::vector<eventlog::AlgorithmSize> banks =
      eventlog::AlgorithmsOfBankMask(simulation.active_hash_mask);
  const eventlog::ReplayResult replay = eventlog::ReplayEvents(simulation.events, banks);
  simulation.replayed = eventlog::ComparedPcrs(replay);
  CollectLostExtends(simulation);
  ReadTpmPcrs(simulation, board.Tpm());
  simulation.verdict = eventlog::CompareWithTpm(replay, simulation.tpm);
  if (simulation.tpm_read_error || simulation.tpm_failed) {
    simulation.verdict.matches = false;
  }
  return simulation;
}

} // namespace mbsim
