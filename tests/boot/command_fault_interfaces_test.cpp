// A command fault reaches the module over every interface and with either engine: the first
// measurement's TPM2_PCR_Extend meets it, the measurement fails and, whatever spoilt the answer,
// marks the TPM failed (the TPM may have extended the PCR), and a vanished interface reads all
// ones for the rest of the boot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pi/base.h"
#include "pi/guids.h"
#include "sim/board/board.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"

namespace {

using namespace sim::tpm2;

// Runs one measurement on a Board whose TPM spoils the answer to TPM2_PCR_Extend, for each pairing
// of an interface with a fault effect. The interface case picks the register interface and the
// engine behind it, the effect case picks how the answer goes wrong, and both go into one
// BoardConfig before the Board is built. After Run(), the test checks the boot's record and then
// reads the TPM's registers through the machine, so the Board must outlive the run.
struct InterfaceCase {
  const char* name;
  sim::TpmInterfaceKind interface;
  sim::FifoVariant variant;
  bool scripted;
};

struct EffectCase {
  const char* name;
  sim::FaultEffect effect;
};

class CommandFaultInterfaces
    : public ::testing::TestWithParam<std::tuple<InterfaceCase, EffectCase>> {};

// A scripted TPM with one SHA-256 bank: GetCapability(TPM_CAP_PCRS) says so, the rest succeeds.
std::shared_ptr<sim::ScriptedEngine> ScriptedSha256Tpm() {
  // Each call makes a new engine, so no scripted state carries over from one case to the next.
  auto engine = std::make_shared<sim::ScriptedEngine>();
  engine->SetResponder([](uint8_t, std::span<const uint8_t> command) {
    if (CodeField(command) == kCcGetCapability) {
      // In order: no more data, the capability as a big-endian 32-bit value, a count of 1,
      // algorithm 0x000B (SHA-256), and a 3-byte selection. The selection bytes are all 0xFF, so 3
      // x 8 = 24 PCRs are allocated; zero bytes would report the bank as unallocated.
      const std::vector<uint8_t> banks = {0, 0,    0,    0, kCapPcrs, 0,    0,   0,
                                          1, 0x00, 0x0B, 3, 0xFF,     0xFF, 0xFF};
      return BuildResponse(kRcSuccess, banks);
    }
    return BuildResponse(kRcSuccess);
  });
  return engine;
}

TEST_P(CommandFaultInterfaces, TheFirstMeasurementMeetsTheFaultAndFails) {
  const auto& [iface, effect] = GetParam();
  sim::BoardConfig config;
  config.tpm.interface = iface.interface;
  config.tpm.fifo.variant = iface.variant;
  // Otherwise the engine stays at the configuration's default, which the libtpms cases rely on.
  if (iface.scripted) {
    config.tpm.engine = ScriptedSha256Tpm();
  }
  config.measurements = {{1, 0x0D, {'a'}, {'a'}, 0, {}}};
  sim::CommandFault fault;
  // Limiting the fault to the extend lets the commands of the bring-up succeed, so the failure
  // falls on a measurement and not on the start of the TPM.
  fault.command_code = kCcPcrExtend;
  fault.effect = effect.effect;
  config.tpm.command_faults = {fault};
  sim::Board board(config);
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 1u);
  const sim::BootResult& boot = run.boots[0];
  EXPECT_TRUE(boot.faults.empty()) << boot.faults.front();
  // The TPM counts as started even though it is later marked failed: the PPI is installed by the
  // bring-up, before the extend meets the fault.
  EXPECT_TRUE(boot.HasPpi(pi::guids::TpmStartedPpi));
  ASSERT_EQ(boot.measurements.size(), 1u);
  EXPECT_TRUE(pi::IsError(boot.measurements[0].status));
  // One HOB and one status code: the firmware's own later events find the TPM already marked
  // failed and must not report it again.
  EXPECT_EQ(boot.GuidHobData(pi::guids::TpmFailureHob).size(), 1u);
  EXPECT_EQ(boot.status_codes.size(), 1u);
  size_t faulted = 0;
  for (const sim::CommandRecord& record : boot.tpm_commands) {
    if (record.fault) {
      ++faulted;
      EXPECT_EQ(record.command_code, kCcPcrExtend);
    }
  }
  // Exactly one record carries the fault; zero would mean that the boot never met it and that the
  // failure above had another cause.
  EXPECT_EQ(faulted, 1u);
  const bool gone = effect.effect == sim::FaultEffect::InterfaceVanishes;
  // TPM_ACCESS or TPM_LOC_STATE after the boot.
  EXPECT_EQ(board.GetMachine().Read(0xFED40000, 4) == 0xFFFFFFFF, gone);
}

// Six interface cases times six effects give 36 tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFaultInterfaces,
    ::testing::Combine(
        ::testing::Values(
            InterfaceCase{"fifo_libtpms", sim::TpmInterfaceKind::Fifo, sim::FifoVariant::Ptp,
                          false},
            InterfaceCase{"tis_libtpms", sim::TpmInterfaceKind::Fifo, sim::FifoVariant::Tis13,
                          false},
            InterfaceCase{"crb_libtpms", sim::TpmInterfaceKind::Crb, sim::FifoVariant::Ptp, false},
            InterfaceCase{"fifo_scripted", sim::TpmInterfaceKind::Fifo, sim::FifoVariant::Ptp,
                          true},
            InterfaceCase{"tis_scripted", sim::TpmInterfaceKind::Fifo, sim::FifoVariant::Tis13,
                          true},
            InterfaceCase{"crb_scripted", sim::TpmInterfaceKind::Crb, sim::FifoVariant::Ptp, true}),
        ::testing::Values(EffectCase{"response_code", sim::FaultEffect::ResponseCode},
                          EffectCase{"cut_short", sim::FaultEffect::CutShort},
                          EffectCase{"too_long", sim::FaultEffect::TooLong},
                          EffectCase{"wrong_tag", sim::FaultEffect::WrongTag},
                          EffectCase{"no_completion", sim::FaultEffect::NoCompletion},
                          EffectCase{"interface_vanishes", sim::FaultEffect::InterfaceVanishes})),
    [](const auto& info) {
      // Joins both names, as in crb_scripted_cut_short, because GoogleTest needs a unique name for
      // each pairing, made of letters, digits and underscores.
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
