// The Boot Guard status record and the sleep-type decoding, over the MSR, TXT, power-management
// and PM1 registers.
#include <vector>

#include "peim/bootguard/boot_guard_status.h"
#include "peim/support/memory.h"
#include "sim/bootguard/boot_guard_platform.h"
#include "tests/common/platform_fixture.h"

namespace {

// Every row but the first sets this bit. Without it the record stays empty whatever the other
// registers hold.
constexpr uint64_t kPresent = sim::kBootGuardMsrPresent;
constexpr uint64_t kMeasured = sim::kBootGuardMsrMeasuredBoot;
constexpr uint64_t kTpmOk = sim::kBootGuardMsrAcmTpmSuccess;
constexpr uint16_t kWake = sim::kPm1WakeStatus;

// One row gives the register contents and the two results read from them. The record and the sleep
// type are separate answers: the first row expects an empty record and still kSleepS3.
struct StatusCase {
  const char* name;
  // Besides the named flags, the low bits carry the TPM type: 0x4 gives type 2 and 0x6 gives type
  // 3, the value of bits 1 and 2 shifted right by one. The type is reported only with the
  // measured-boot bit; 0x6 without it gives 0.
  uint64_t msr;
  // Sets MeasuredBootTpmError only when measured boot is on and the TPM success bit is off. 0x10
  // then counts as an error and 0x8000 does not, so bit 15 lies outside the tested bits.
  uint32_t acm_status;
  // Only bit 14 sets BootStatusFlag. The rows try that bit alone and then its complement, which
  // must leave the flag at 0.
  uint32_t boot_status;
  // Bits 9, 14 and 24 each cancel the S3 resume and turn the sleep type into kSleepNone. Together
  // they are 0x200 + 0x4000 + 0x01000000 = 0x01004200, and the row with every bit but these still
  // resumes.
  uint32_t power_management;
  // The sleep type counts only with the wake bit, bit 15: 0x7FFF sets all the others and still
  // gives kSleepNone.
  uint16_t pm1_status;
  // The sleep type sits in bits 10 to 12 and the rest must be ignored. The last row checks this
  // with 0xE3FF | 7 << 10, which is 0xFFFF and must still decode as type 7, S5.
  uint16_t pm1_control;
  BootGuardStatus expected;
  // Types 0, 1, 5, 6 and 7 map to S0, S1, S3, S4 and S5, while 2, 3 and 4 give kSleepOther.
  // kSleepNone stands for no valid wake and differs from kSleepS0.
  UINT32 sleep_type;
};

// Fields in declaration order: MeasuredBootActive, AcmTpmSuccess, AcmTpmType, BootGuardCapable,
// MeasuredBootTpmError, ResumeFromS3, BootStatusFlag.
const StatusCase kStatusCases[] = {
    {"NoFacilityEvenOnS3",
     kMeasured | kTpmOk,
     0x10,
     1u << 14,
     0,
     kWake,
     sim::Pm1SleepType(5),
     {0, 0, 0, 0, 0, 0, 0},
     kSleepS3},
    {"PresentOnly", kPresent, 0, 0, 0, 0, 0, {0, 0, 0, 1, 0, 0, 0}, kSleepNone},
    {"TpmSuccessBitWithoutMeasuredBoot",
     kPresent | kTpmOk | 0x6,
     0,
     0,
     0,
     0,
     0,
     {0, 0, 0, 1, 0, 0, 0},
     kSleepNone},
    {"MeasuredBootTpmType2",
     kPresent | kMeasured | 0x4,
     0,
     0,
     0,
     0,
     0,
     {1, 0, 2, 1, 0, 0, 0},
     kSleepNone},
    {"MeasuredBootTpmSuccessType3",
     kPresent | kMeasured | kTpmOk | 0x6,
     0,
     0,
     0,
     0,
     0,
     {1, 1, 3, 1, 0, 0, 0},
     kSleepNone},
    {"AcmErrorWithoutTpmSuccess",
     kPresent | kMeasured,
     0x10,
     0,
     0,
     0,
     0,
     {1, 0, 0, 1, 1, 0, 0},
     kSleepNone},
    {"AcmErrorWithTpmSuccess",
     kPresent | kMeasured | kTpmOk,
     0x10,
     0,
     0,
     0,
     0,
     {1, 1, 0, 1, 0, 0, 0},
     kSleepNone},
    {"AcmStatusBit15IsNoError",
     kPresent | kMeasured,
     0x8000,
     0,
     0,
     0,
     0,
     {1, 0, 0, 1, 0, 0, 0},
     kSleepNone},
    {"AcmErrorWithoutMeasuredBoot",
     kPresent,
     0x7FF0,
     0,
     0,
     0,
     0,
     {0, 0, 0, 1, 0, 0, 0},
     kSleepNone},
    {"BootStatusBit14", kPresent, 0, 1u << 14, 0, 0, 0, {0, 0, 0, 1, 0, 0, 1}, kSleepNone},
    {"BootStatusOtherBits", kPresent, 0, ~(1u << 14), 0, 0, 0, {0, 0, 0, 1, 0, 0, 0}, kSleepNone},
    {"S3Resume", kPresent, 0, 0, 0, kWake, sim::Pm1SleepType(5), {0, 0, 0, 1, 0, 1, 0}, kSleepS3},
    {"S3WithPowerFailureBit14",
     kPresent,
     0,
     0,
     1u << 14,
     kWake,
     sim::Pm1SleepType(5),
     {0, 0, 0, 1, 0, 0, 0},
     kSleepNone},
    {"S3WithResetBit9",
     kPresent,
     0,
     0,
     1u << 9,
     kWake,
     sim::Pm1SleepType(5),
     {0, 0, 0, 1, 0, 0, 0},
     kSleepNone},
    {"S3WithResetBit24",
     kPresent,
     0,
     0,
     1u << 24,
     kWake,
     sim::Pm1SleepType(5),
     {0, 0, 0, 1, 0, 0, 0},
     kSleepNone},
    {"S3WithOtherPmBits",
     kPresent,
     0,
     0,
     ~0x01004200u,
     kWake,
     sim::Pm1SleepType(5),
     {0, 0, 0, 1, 0, 1, 0},
     kSleepS3},
    {"S3TypeWithoutWakeStatus",
     kPresent,
     0,
     0,
     0,
     0x7FFF,
     sim::Pm1SleepType(5),
     {0, 0, 0, 1, 0, 0, 0},
     kSleepNone},
    {"S0", kPresent, 0, 0, 0, kWake, sim::Pm1SleepType(0), {0, 0, 0, 1, 0, 0, 0}, kSleepS0},
    {"S1", kPresent, 0, 0, 0, kWake, sim::Pm1SleepType(1), {0, 0, 0, 1, 0, 0, 0}, kSleepS1},
    {"Type2", kPresent, 0, 0, 0, kWake, sim::Pm1SleepType(2), {0, 0, 0, 1, 0, 0, 0}, kSleepOther},
    {"Type3", kPresent, 0, 0, 0, kWake, sim::Pm1SleepType(3), {0, 0, 0, 1, 0, 0, 0}, kSleepOther},
    {"Type4", kPresent, 0, 0, 0, kWake, sim::Pm1SleepType(4), {0, 0, 0, 1, 0, 0, 0}, kSleepOther},
    {"S4", kPresent, 0, 0, 0, kWake, sim::Pm1SleepType(6), {0, 0, 0, 1, 0, 0, 0}, kSleepS4},
    {"S5OtherControlBits",
     kPresent,
     0,
     0,
     0,
     0xFFFF,
     static_cast<uint16_t>(0xE3FF | (7 << 10)),
     {0, 0, 0, 1, 0, 0, 0},
     kSleepS5},
};

class BootGuardStatusTest : public PlatformTest, public ::testing::WithParamInterface<StatusCase> {
protected:
  // Loads the row into the simulated registers before the test body runs, so the code under test
  // reads them through its normal register accesses.
  void SetUp() override {
    const StatusCase& c = GetParam();
    sim::BootGuardPlatform platform;
    platform.status_msr = c.msr;
    platform.acm_status = c.acm_status;
    platform.boot_status_upper = c.boot_status;
    platform.power_management = c.power_management;
    platform.pm1_status = c.pm1_status;
    platform.pm1_control = c.pm1_control;
    sim::AttachBootGuardPlatform(machine, platform);
  }
};

TEST_P(BootGuardStatusTest, RecordAndSleepTypeFollowTheRegisters) {
  const StatusCase& c = GetParam();
  // The zeros matter: without the facility only BootGuardCapable is written, so the other zeros
  // expected by the first row come from here.
  BootGuardStatus status = {};
  ReadBootGuardStatus(&status);
  EXPECT_EQ(status.MeasuredBootActive, c.expected.MeasuredBootActive);
  EXPECT_EQ(status.AcmTpmSuccess, c.expected.AcmTpmSuccess);
  EXPECT_EQ(status.AcmTpmType, c.expected.AcmTpmType);
  EXPECT_EQ(status.BootGuardCapable, c.expected.BootGuardCapable);
  EXPECT_EQ(status.MeasuredBootTpmError, c.expected.MeasuredBootTpmError);
  EXPECT_EQ(status.ResumeFromS3, c.expected.ResumeFromS3);
  EXPECT_EQ(status.BootStatusFlag, c.expected.BootStatusFlag);
  EXPECT_EQ(DetectSleepType(), c.sleep_type);
}

INSTANTIATE_TEST_SUITE_P(Registers, BootGuardStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

using BootGuardReadOrderTest = PlatformTest;

// Reduces the trace to kind and address in access order. A write fails the expectation inside, so
// a matching list also shows that the call wrote no register.
std::vector<std::pair<sim::AccessKind, uint64_t>> Reads(const sim::Machine& machine) {
  std::vector<std::pair<sim::AccessKind, uint64_t>> reads;
  for (const sim::Access& a : machine.Trace()) {
    EXPECT_EQ(a.direction, sim::Direction::Read);
    reads.emplace_back(a.kind, a.address);
  }
  return reads;
}

TEST_F(BootGuardReadOrderTest, WithoutTheFacilityOnlyTheMsrIsReadAndOnlyCapableWritten) {
  sim::BootGuardPlatform platform;
  // Sets the measured-boot and TPM bits but not the present bit, and S3 state as well, so that
  // there is something to report if the early exit is lost.
  platform.status_msr = kMeasured | kTpmOk;
  platform.SetS3Resume();
  sim::AttachBootGuardPlatform(machine, platform);
  BootGuardStatus status;
  // The pattern shows which fields were left alone: an untouched byte reads 0xA5 and the untouched
  // 32-bit AcmTpmType reads 0xA5A5A5A5.
  SetMem(&status, sizeof(status), 0xA5);
  // Started after the setup, so the trace holds the accesses of the call alone.
  machine.StartTrace();
  ReadBootGuardStatus(&status);
  EXPECT_EQ(Reads(machine),
            (std::vector<std::pair<sim::AccessKind, uint64_t>>{{sim::AccessKind::Msr, 0x13A}}));
  EXPECT_EQ(status.BootGuardCapable, 0);
  EXPECT_EQ(status.MeasuredBootActive, 0xA5);
  EXPECT_EQ(status.ResumeFromS3, 0xA5);
  EXPECT_EQ(status.AcmTpmType, 0xA5A5A5A5u);
}

TEST_F(BootGuardReadOrderTest, WithTheFacilityRegistersAreReadInTheFixedOrder) {
  sim::BootGuardPlatform platform;
  platform.SetS3Resume();
  sim::AttachBootGuardPlatform(machine, platform);
  BootGuardStatus status = {};
  machine.StartTrace();
  ReadBootGuardStatus(&status);
  using K = sim::AccessKind;
  // The order is part of the check, and so is the second read of MSR 0x13A after the two TXT
  // registers. Merging the two MSR reads or moving a register breaks this test.
  EXPECT_EQ(Reads(machine),
            (std::vector<std::pair<sim::AccessKind, uint64_t>>{{K::Msr, 0x13A},
                                                               {K::Memory, 0xFED30328},
                                                               {K::Memory, 0xFED300A4},
                                                               {K::Msr, 0x13A},
                                                               {K::Memory, 0xFE001020},
                                                               {K::Io, 0x1800},
                                                               {K::Io, 0x1804}}));
  for (const sim::Access& a : machine.Trace()) {
    // Widths are in bytes: 2 for the PM1 ports, 8 for the MSR and 4 for memory-mapped registers. A
    // read split into smaller ones would fail here or in the list above.
    EXPECT_EQ(a.width, a.kind == K::Io ? 2u : a.kind == K::Msr ? 8u : 4u);
  }
}

TEST_F(BootGuardReadOrderTest, PresentFacilityClearsTheTwoMeasuredBootFlags) {
  sim::BootGuardPlatform platform;
  platform.status_msr = kPresent;
  sim::AttachBootGuardPlatform(machine, platform);
  BootGuardStatus status = {};
  status.MeasuredBootActive = 1;
  status.AcmTpmSuccess = 1;
  // Set beforehand to show that the call does not clear this flag, unlike the two above. A caller
  // who wants a fresh answer has to pass a zeroed record.
  status.BootStatusFlag = 1;
  ReadBootGuardStatus(&status);
  EXPECT_EQ(status.MeasuredBootActive, 0);
  EXPECT_EQ(status.AcmTpmSuccess, 0);
  EXPECT_EQ(status.BootStatusFlag, 1); // set only when its condition holds
}

} // namespace
