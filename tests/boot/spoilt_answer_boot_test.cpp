// Whole boots with libtpms in which one TPM answer is spoilt where the module
// can least afford it. A spoilt bank query fails the bring-up: TpmFailureHob,
// the status code, TpmInitCompletePpi alone, no token written, no bank
// allocated, nothing measured; the next boot with a good answer finds the TPM's
// banks as they were. A spoilt answer to an extend the TPM executed marks the
// TPM failed: no later measurement reaches the TPM or the log.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pi/base.h"
#include "pi/guids.h"
#include "pi/status_code.h"
#include "pi/tpm_algorithms.h"
#include "sim/board/board.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/boot/boot_fixture.h"

namespace {

using namespace sim::tpm2;
using boot::CountCommand;

struct InterfaceCase {
  const char* name;
  sim::TpmInterfaceKind kind;
};

struct FaultCase {
  const char* name;
  sim::FaultEffect effect;
  std::optional<uint32_t> length;
};

using SpoiltBoot = ::testing::TestWithParam<std::tuple<InterfaceCase, FaultCase>>;

void ExpectTheTpmMarkedFailed(const sim::BootResult& boot) {
  EXPECT_EQ(boot.GuidHobData(pi::guids::TpmFailureHob).size(), 1u);
  ASSERT_EQ(boot.status_codes.size(), 1u);
  EXPECT_EQ(boot.status_codes[0].type, pi::TpmFailureCodeType);
  EXPECT_EQ(boot.status_codes[0].value, pi::TpmFailureCodeValue);
  EXPECT_TRUE(sim::EventLog(boot).empty());
}

sim::BoardConfig Platform(sim::TpmInterfaceKind kind, uint32_t command, const FaultCase& fault) {
  sim::BoardConfig config;
  config.tpm.interface = kind;
  config.measurements = {{1, 0x0D, {'a'}, {'a'}, 0, {}}, {2, 0x0D, {'b'}, {'b'}, 0, {}}};
  sim::CommandFault spoilt;
  spoilt.command_code = command;
  spoilt.boot = 0;
  spoilt.effect = fault.effect;
  spoilt.length = fault.length;
  config.tpm.command_faults = {spoilt};
  return config;
}

const InterfaceCase kInterfaces[] = {{"fifo", sim::TpmInterfaceKind::Fifo},
                                     {"crb", sim::TpmInterfaceKind::Crb}};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<InterfaceCase, FaultCase>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

const FaultCase kTooLong{"too_long", sim::FaultEffect::TooLong, std::nullopt};
const FaultCase kTpm12Tag{"tpm12_tag", sim::FaultEffect::WrongTag, std::nullopt};

// The first measurement's extend runs in the TPM and its answer is spoilt: PCR
// 1 holds an extend the log lacks, which TpmFailureHob now says, and the second
// measurement and the firmware's own events are refused without reaching the
// TPM.
class SpoiltExtendAnswer : public SpoiltBoot {};

TEST_P(SpoiltExtendAnswer, MarksTheTpmFailedAndNothingIsMeasuredAfterIt) {
  const auto& [interface, fault] = GetParam();
  sim::Board board(Platform(interface.kind, kCcPcrExtend, fault));
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 1u);
  const sim::BootResult& boot = run.boots[0];
  EXPECT_TRUE(boot.faults.empty()) << boot.faults.front();
  EXPECT_TRUE(boot.HasPpi(pi::guids::TpmStartedPpi));
  ExpectTheTpmMarkedFailed(boot);
  ASSERT_EQ(boot.measurements.size(), 2u);
  EXPECT_EQ(boot.measurements[0].status, pi::EFI_DEVICE_ERROR);
  EXPECT_EQ(boot.measurements[1].status, pi::EFI_DEVICE_ERROR);
  EXPECT_EQ(CountCommand(boot, kCcPcrExtend), 1u);
  const std::optional<std::vector<uint8_t>> pcr1 = sim::ReadPcr(board.Tpm(), pi::TPM_ALG_SHA256, 1);
  ASSERT_TRUE(pcr1.has_value());
  EXPECT_NE(*pcr1, std::vector<uint8_t>(32, 0));
}

INSTANTIATE_TEST_SUITE_P(Answers, SpoiltExtendAnswer,
                         ::testing::Combine(::testing::ValuesIn(kInterfaces),
                                            ::testing::Values(kTpm12Tag, kTooLong)),
                         CaseName);

// The TPM's banks at the first power-on: SHA-1 and SHA-256 of the four libtpms
// implements; ActiveHashMask 0 adopts them.
class SpoiltBankQuery : public SpoiltBoot {};

TEST_P(SpoiltBankQuery, FailsTheBringUpAndTheNextBootFindsTheBanksAsTheyWere) {
  const auto& [interface, fault] = GetParam();
  sim::Board board(Platform(interface.kind, kCcGetCapability, fault));
  std::vector<sim::BootResult> results;
  board.RunBoot(sim::BootPlan{}, 0, results);

  ASSERT_EQ(results.size(), 1u);
  const sim::BootResult& spoilt = results[0];
  EXPECT_TRUE(spoilt.faults.empty()) << spoilt.faults.front();
  ASSERT_EQ(spoilt.dispatches.size(), 2u);
  EXPECT_EQ(spoilt.dispatches[0].status, pi::EFI_DEVICE_ERROR);
  EXPECT_EQ(spoilt.dispatches[1].status, pi::EFI_DEVICE_ERROR);
  EXPECT_TRUE(spoilt.HasPpi(pi::guids::TpmInitCompletePpi));
  EXPECT_FALSE(spoilt.HasPpi(pi::guids::TpmStartedPpi));
  EXPECT_FALSE(spoilt.HasPpi(pi::guids::MeasurementPpi));
  ExpectTheTpmMarkedFailed(spoilt);
  for (const sim::MeasurementRecord& m : spoilt.measurements) {
    EXPECT_TRUE(pi::IsError(m.status)) << "measurement " << m.index;
  }
  EXPECT_EQ(spoilt.tokens.active_hash_mask, 0u);
  EXPECT_EQ(CountCommand(spoilt, kCcPcrAllocate), 0u);
  EXPECT_EQ(CountCommand(spoilt, kCcPcrExtend), 0u);
  EXPECT_FALSE(spoilt.ended_by_reset);
  for (const uint16_t algorithm : {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}) {
    for (uint32_t pcr = 0; pcr < 8; ++pcr) {
      const std::optional<std::vector<uint8_t>> value = sim::ReadPcr(board.Tpm(), algorithm, pcr);
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, std::vector<uint8_t>(value->size(), 0)) << algorithm << " PCR " << pcr;
    }
  }

  board.RunBoot(sim::BootPlan{}, 1, results);
  ASSERT_EQ(results.size(), 2u);
  const sim::BootResult& next = results[1];
  EXPECT_TRUE(next.HasPpi(pi::guids::TpmStartedPpi));
  EXPECT_TRUE(next.GuidHobData(pi::guids::TpmFailureHob).empty());
  EXPECT_EQ(next.tokens.active_hash_mask, 0x03u);
  EXPECT_EQ(CountCommand(next, kCcPcrAllocate), 0u);
  EXPECT_FALSE(next.ended_by_reset);
}

const FaultCase kErrorCode{"error_code", sim::FaultEffect::ResponseCode, std::nullopt};
const FaultCase kCutTo11{"cut_to_11", sim::FaultEffect::CutShort, 11};
const FaultCase kCutTo20{"cut_to_20", sim::FaultEffect::CutShort, 20};

INSTANTIATE_TEST_SUITE_P(
    Fifo, SpoiltBankQuery,
    ::testing::Combine(::testing::Values(kInterfaces[0]),
                       ::testing::Values(kErrorCode, kCutTo11, kCutTo20,
                                         FaultCase{"cut_to_30", sim::FaultEffect::CutShort, 30},
                                         kTooLong, kTpm12Tag)),
    CaseName);

// Over CRB the bytes an answer lacks are read from what the data buffer held
// before: a cut that leaves a known bank's selection whole can give the TPM's
// true banks, and is not among these. Those here leave no allocated bank the
// module knows.
INSTANTIATE_TEST_SUITE_P(Crb, SpoiltBankQuery,
                         ::testing::Combine(::testing::Values(kInterfaces[1]),
                                            ::testing::Values(kErrorCode, kCutTo11, kCutTo20,
                                                              kTooLong, kTpm12Tag)),
                         CaseName);

} // namespace
