// Every command the module sends in a Boot Guard boot fails in turn, in each way a TPM can fail:
// the module must end in one of its defined outcomes, never in a state between them, and the
// simulator must see no misbehaviour on the register interface. The outcomes: a bring-up failure
// (TpmFailureHob, nothing measured); a device error while measuring after the bring-up
// (TpmFailureHob, later measurements refused); or the boot carried on, where the log may lack
// only what the faulted command took with it: the event of an extend whose response was lost
// (the TPM extended the PCR), or the Boot Guard events when the TPM's banks could not be read.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pi/guids.h"
#include "pi/status_code.h"
#include "sim/board/board.h"
#include "sim/board/log_check.h"
#include "sim/tpm/engine/tpm2_wire.h"

using namespace sim::tpm2;

namespace {

struct SweepCase {
  const char* name;
  sim::TpmInterfaceKind interface;
  sim::FifoVariant variant;
};

struct EffectCase {
  const char* name;
  sim::FaultEffect effect;
  std::optional<uint32_t> length;
};

const EffectCase kEffects[] = {
    {"response_code", sim::FaultEffect::ResponseCode, std::nullopt},
    {"cut_to_header_part", sim::FaultEffect::CutShort, 6},
    {"cut_to_half", sim::FaultEffect::CutShort, std::nullopt},
    {"too_long", sim::FaultEffect::TooLong, std::nullopt},
    {"wrong_tag", sim::FaultEffect::WrongTag, std::nullopt},
    {"no_completion", sim::FaultEffect::NoCompletion, std::nullopt},
    {"interface_vanishes", sim::FaultEffect::InterfaceVanishes, std::nullopt},
};

class CommandFaultSweep : public ::testing::TestWithParam<SweepCase> {};

sim::BoardConfig Platform(const SweepCase& c, const sim::CommandFault& fault) {
  sim::BoardConfig config;
  config.tpm.interface = c.interface;
  config.tpm.fifo.variant = c.variant;
  config.boot_guard.emplace();
  config.measurements = {{1, 0x0D, {'a'}, {'a'}, 0, {}}, {2, 0x0D, {'b'}, {'b'}, 0, {}}};
  config.tpm.command_faults = {fault};
  // A command that never completes in place costs three million stalls, each storing the timer
  // cache into flash: undone at hardware accesses, not trapped one by one.
  config.in_place_write_check = sim::FlashWriteCheck::AtHardwareAccess;
  return config;
}

bool HasFailureHob(const sim::BootResult& boot) {
  return !boot.GuidHobData(pi::guids::TpmFailureHob).empty();
}

const sim::CommandRecord* FaultedCommand(const sim::BootResult& boot) {
  for (const sim::CommandRecord& record : boot.tpm_commands) {
    if (record.fault) {
      return &record;
    }
  }
  return nullptr;
}

// One failure report: the TPM interface error, once.
void ExpectOneTpmErrorReport(const sim::BootResult& boot) {
  ASSERT_EQ(boot.status_codes.size(), 1u);
  EXPECT_EQ(boot.status_codes[0].type, pi::TpmFailureCodeType);
  EXPECT_EQ(boot.status_codes[0].value, pi::TpmFailureCodeValue);
}

// The PCRs whose replay the faulted command may have left behind the TPM's: the PCR of an extend
// that the TPM executed before its answer was spoilt, and PCR 0 when the Boot Guard events are
// missing from the log.
std::set<uint32_t> PcrsAllowedToDiffer(const sim::CommandRecord& faulted,
                                       const std::vector<eventlog::Event>& log) {
  std::set<uint32_t> pcrs;
  if (faulted.command_code == kCcPcrExtend && !faulted.response.empty()) {
    pcrs.insert(Reader(faulted.command, kHeaderSize).U32());
  }
  bool boot_guard_logged = false;
  for (const eventlog::Event& event : log) {
    boot_guard_logged = boot_guard_logged || (event.pcr == 0 && event.type == 0x03);
  }
  if (!boot_guard_logged) {
    pcrs.insert(0);
  }
  return pcrs;
}

void ExpectDefinedOutcome(sim::Board& board, const sim::BootResult& boot,
                          const sim::CommandRecord& faulted, sim::FaultEffect effect) {
  for (const std::string& fault : boot.faults) {
    ADD_FAILURE() << fault;
  }
  EXPECT_TRUE(boot.HasPpi(pi::guids::TpmInitCompletePpi));
  if (!boot.HasPpi(pi::guids::TpmStartedPpi)) {
    // The bring-up failed: nothing is measured and nobody may measure.
    EXPECT_TRUE(HasFailureHob(boot));
    EXPECT_FALSE(boot.HasPpi(pi::guids::MeasurementPpi));
    ASSERT_FALSE(boot.dispatches.empty());
    EXPECT_TRUE(boot.dispatches[0].status && pi::IsError(*boot.dispatches[0].status));
    EXPECT_TRUE(sim::EventLog(boot).empty());
    ExpectOneTpmErrorReport(boot);
    return;
  }
  if (HasFailureHob(boot)) {
    // A measurement failed after the bring-up: the failure is reported once and every later
    // measurement is refused.
    ExpectOneTpmErrorReport(boot);
    bool refused = false;
    for (const sim::MeasurementRecord& m : boot.measurements) {
      EXPECT_FALSE(refused && !pi::IsError(m.status)) << "measurement " << m.index;
      refused = refused || pi::IsError(m.status);
    }
    return;
  }
  // The module carried on: at most the faulted measurement failed (every later one too once the
  // interface is gone), and the log replays to the TPM's PCRs but where the faulted command took
  // an event with it.
  EXPECT_TRUE(boot.end_of_pei);
  EXPECT_TRUE(boot.status_codes.empty());
  size_t failed = 0;
  for (const sim::MeasurementRecord& m : boot.measurements) {
    failed += pi::IsError(m.status) ? 1 : 0;
  }
  if (effect != sim::FaultEffect::InterfaceVanishes) {
    EXPECT_LE(failed, 1u);
  }
  const std::vector<eventlog::Event> log = sim::EventLog(boot);
  const std::set<uint32_t> allowed = PcrsAllowedToDiffer(faulted, log);
  const sim::LogCheck check =
      sim::CheckLogAgainstTpm(board.Tpm(), log, boot.tokens.active_hash_mask);
  EXPECT_TRUE(check.verdict.malformations.empty());
  for (const eventlog::PcrMismatch& mismatch : check.verdict.mismatches) {
    EXPECT_TRUE(allowed.contains(mismatch.pcr)) << "PCR " << mismatch.pcr << " differs";
  }
}

TEST_P(CommandFaultSweep, EveryCommandFailingInEveryWayEndsInADefinedOutcome) {
  for (const EffectCase& effect : kEffects) {
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(std::string(effect.name) + ", command " + std::to_string(n));
      sim::CommandFault fault;
      fault.occurrence = n;
      fault.effect = effect.effect;
      fault.length = effect.length;
      sim::Board board(Platform(GetParam(), fault));
      // One PAUSE covers a 30-microsecond stall: a command that never completes costs its
      // timeout in virtual time only.
      board.GetMachine().Costs().pause_ticks = 72000;
      const sim::RunResult run = board.Run();
      ASSERT_EQ(run.boots.size(), 1u);
      const sim::BootResult& boot = run.boots[0];
      const sim::CommandRecord* faulted = FaultedCommand(boot);
      if (faulted == nullptr) {
        EXPECT_GT(n, 4u) << "the boot sent fewer commands than a Boot Guard boot needs";
        break;
      }
      ExpectDefinedOutcome(board, boot, *faulted, effect.effect);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, CommandFaultSweep,
    ::testing::Values(SweepCase{"fifo", sim::TpmInterfaceKind::Fifo, sim::FifoVariant::Ptp},
                      SweepCase{"crb", sim::TpmInterfaceKind::Crb, sim::FifoVariant::Ptp}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
