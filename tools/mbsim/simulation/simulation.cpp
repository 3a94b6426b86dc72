#include "tools/mbsim/simulation/simulation.h"

#include "sim/board/board.h"
#include "sim/board/log_check.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tools/mbsim/simulation/simulated_boots.h"

namespace mbsim {

namespace {

// An extend the TPM executed whose answer a command fault spoilt or withheld.
void CollectLostExtends(Simulation& simulation) {
  for (size_t i = simulation.replay.first_log_boot; i < simulation.run.boots.size(); ++i) {
    for (const sim::CommandRecord& command : simulation.run.boots[i].tpm_commands) {
      if (command.command_code == sim::tpm2::kCcPcrExtend && command.fault &&
          !command.response.empty() && command.command.size() >= sim::tpm2::kHeaderSize + 4) {
        simulation.lost_extends.insert(
            sim::tpm2::Reader(command.command, sim::tpm2::kHeaderSize).U32());
      }
    }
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
  // The platform reads every PCR of every bank the TPM has allocated once the last attempt is
  // over, as a board's firmware prints them at the end of its boot.
  const LastPcrReader read_pcrs = [&] {
    try {
      return sim::ReadAllocatedPcrs(board.Tpm());
    } catch (const std::exception& error) {
      simulation.tpm_read_error = error.what();
      return eventlog::PcrValues();
    }
  };
  simulation.replay = ReplayBoots(DumpedBoots(simulation.run.boots), read_pcrs);
  CollectLostExtends(simulation);
  return simulation;
}

} // namespace mbsim
