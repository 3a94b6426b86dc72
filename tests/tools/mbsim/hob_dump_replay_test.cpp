// What mbsim hobs makes of dumped boots: which boots the log is made of, the banks it is
// exported in, and when the PCRs are compared and when not.

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/eventlog/replay.h"
#include "tests/tools/mbsim/dump_text.h"
#include "tools/mbsim/replay/hob_dump_replay.h"

namespace {

using mbsim::DumpBoot;
using mbsim::DumpOutcome;

// Builds DumpBoot values in memory, without any dump text, and checks what ReplayDump makes of
// them: the log's events and starting boot, its banks, the outcome and the verdict. MakeBoot gives
// a boot that ran to its end, with its records as HOB bytes. The With helpers take a boot by value
// and return the changed copy, so they can be nested inside a table row.
DumpBoot MakeBoot(unsigned number, pi::BootMode mode,
                  const std::vector<std::vector<uint8_t>>& hobs = {}) {
  DumpBoot boot;
  boot.file = "d.txt";
  boot.line = 1;
  boot.number = number;
  boot.boot_mode = mode;
  const std::vector<uint8_t> bytes = mbsim_test::HobListBytes(hobs);
  // The list's line is 3 while the boot's is 1, so the test of an unreadable record can tell which
  // of the two an error names.
  boot.hob_list = mbsim::DumpHobList{0x100000, bytes.size(), bytes, 3};
  boot.end_code = 0;
  return boot;
}

// The fill byte sets the digest: AgileHob(2, 7) logs 32 bytes of 7 to PCR 2 in the SHA-256 bank,
// the same bytes the comparison test extends by hand.
std::vector<uint8_t> AgileHob(uint32_t pcr, uint8_t fill) {
  return mbsim_test::GuidHob(pi::guids::EventLogAgileHob,
                             mbsim_test::AgileRecord(pcr, pi::EV_POST_CODE, fill));
}

std::vector<uint8_t> SeparatorHob(uint32_t pcr) {
  return mbsim_test::GuidHob(pi::guids::EventLogAgileHob,
                             mbsim_test::AgileRecord(pcr, pi::EV_SEPARATOR, 0x5E));
}

std::vector<uint32_t> LoggedPcrs(const mbsim::DumpReplay& replay) {
  std::vector<uint32_t> pcrs;
  for (const eventlog::Event& event : replay.events) {
    pcrs.push_back(event.pcr);
  }
  return pcrs;
}

struct LogCase {
  const char* name;
  std::vector<DumpBoot> boots;
  std::vector<uint32_t> logged; // the PCR of each event of the log, in order
  // An index into boots counted from 0, not a boot number: 1 means that the log starts at the
  // second boot.
  size_t first_log_boot;
};

class LogOfBoots : public testing::TestWithParam<LogCase> {};

TEST_P(LogOfBoots, StartsAtTheLastBootThatStartedTheTpmAfresh) {
  const mbsim::DumpReplay replay = mbsim::ReplayDump(GetParam().boots);
  EXPECT_EQ(LoggedPcrs(replay), GetParam().logged);
  EXPECT_EQ(replay.first_log_boot, GetParam().first_log_boot);
}

// A resume without records leaves the earlier log standing, so the first row keeps PCRs 0 and 1 of
// boot 1. In the second row the resume brings its own records and boot 1's event is dropped; had
// it been kept, the list would be 0, 0, 1. A normal boot starts a new log even when it has no
// records, which leaves the third row's log empty instead of showing PCR 4.
INSTANTIATE_TEST_SUITE_P(
    Boots, LogOfBoots,
    testing::Values(LogCase{"S3ResumeWithoutRecordsContinues",
                            {MakeBoot(1, 0, {AgileHob(0, 1), AgileHob(1, 2)}),
                             MakeBoot(2, pi::BOOT_ON_S3_RESUME)},
                            {0, 1},
                            0},
                    LogCase{
                        "S3ResumeWithSeparatorsStartsAfresh",
                        {MakeBoot(1, 0, {AgileHob(0, 1)}),
                         MakeBoot(2, pi::BOOT_ON_S3_RESUME, {SeparatorHob(0), SeparatorHob(1)})},
                        {0, 1},
                        1},
                    LogCase{"NormalBootWithoutRecordsStartsAfresh",
                            {MakeBoot(1, 0, {AgileHob(4, 1)}), MakeBoot(2, 0)},
                            {},
                            1},
                    LogCase{"TwoResumesContinueTheSameBoot",
                            {MakeBoot(1, 0, {AgileHob(5, 1)}), MakeBoot(2, pi::BOOT_ON_S3_RESUME),
                             MakeBoot(3, pi::BOOT_ON_S3_RESUME)},
                            {5},
                            0}),
    [](const testing::TestParamInfo<LogCase>& info) { return info.param.name; });

TEST(DumpReplay, TheLogsBanksAreActiveHashMaskOrWithoutItThoseOfTheRecords) {
  DumpBoot boot = MakeBoot(1, 0, {AgileHob(0, 1)});
  EXPECT_EQ(mbsim::ReplayDump({boot}).active_hash_mask, pi::BankSha256);
  EXPECT_FALSE(mbsim::ReplayDump({boot}).mask_from_token);
  // The token wins over the records: they still carry no SHA-384 digest, yet the mask now names
  // both banks.
  boot.tokens[pi::tokens::ActiveHashMask.Number] = pi::BankSha256 | pi::BankSha384;
  const mbsim::DumpReplay replay = mbsim::ReplayDump({boot});
  EXPECT_EQ(replay.active_hash_mask, pi::BankSha256 | pi::BankSha384);
  EXPECT_TRUE(replay.mask_from_token);
}

struct OutcomeCase {
  const char* name;
  DumpBoot last;
  DumpOutcome outcome;
  std::string reason;
};

DumpBoot WithToken(DumpBoot boot, uint32_t number, uint64_t value) {
  boot.tokens[number] = value;
  return boot;
}

DumpBoot WithDeviceInstance(DumpBoot boot, const pi::Guid& instance) {
  boot.tpm_device_instance = instance;
  return boot;
}

// Appends to the dispatches already there, so nested calls add up, the inner one first. The
// default module is the one whose dispatches decide the outcome.
DumpBoot WithDispatches(DumpBoot boot, std::vector<pi::Status> statuses,
                        const char* module = "MeasuredBootPei") {
  for (pi::Status status : statuses) {
    boot.dispatches.push_back({module, sim::DispatchPass::InPlace, status, 0});
  }
  return boot;
}

// Zero is what the replay gives for a PCR without events, so a boot with no records matches these
// values. Having PCR values at all is what separates Compared from NoPcrValues in the table.
DumpBoot WithZeroPcrs(DumpBoot boot) {
  for (uint32_t pcr = 0; pcr < 8; ++pcr) {
    boot.pcrs[pi::TPM_ALG_SHA256][pcr] = eventlog::Bytes(32, 0);
  }
  return boot;
}

class Outcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, OfTheLastBoot) {
  const mbsim::DumpReplay replay = mbsim::ReplayDump({GetParam().last});
  EXPECT_EQ(replay.outcome, GetParam().outcome);
  EXPECT_THAT(replay.no_tpm_reason, testing::HasSubstr(GetParam().reason));
}

// Some rows satisfy two conditions and so fix which one wins. DeviceInstanceNone has PCR values
// and NoInterface has a TpmFailureHob, yet both count as having no TPM to measure into. The
// TpmFailureHob row has PCR values too, but the failure is reported instead of a comparison. For
// dispatches, one EFI_SUCCESS of MeasuredBootPei beside an EFI_UNSUPPORTED is enough to go on to
// the comparison.
INSTANTIATE_TEST_SUITE_P(
    LastBoot, Outcome,
    testing::Values(
        OutcomeCase{"DeviceInstanceNone",
                    WithDeviceInstance(WithZeroPcrs(MakeBoot(1, 0)), pi::guids::TpmInstanceNone),
                    DumpOutcome::NoTpmMeasured, "TpmDeviceInstance is none"},
        OutcomeCase{"DeviceInstanceTpm12",
                    WithDeviceInstance(MakeBoot(1, 0), pi::guids::TpmInstanceTpm12),
                    DumpOutcome::NoTpmMeasured, "TpmDeviceInstance names a TPM 1.2"},
        OutcomeCase{"NoInterface",
                    WithToken(MakeBoot(1, 0, {mbsim_test::GuidHob(pi::guids::TpmFailureHob, {})}),
                              pi::tokens::TpmInterfaceType.Number, pi::tokens::TpmInterfaceNone),
                    DumpOutcome::NoTpmMeasured, "no TPM interface answered"},
        OutcomeCase{"EveryDispatchUnsupported",
                    WithDispatches(MakeBoot(1, 0), {pi::EFI_UNSUPPORTED}),
                    DumpOutcome::NoTpmMeasured,
                    "every dispatch of MeasuredBootPei returned EFI_UNSUPPORTED"},
        OutcomeCase{"AnotherModulesDispatchSucceeded",
                    WithDispatches(WithDispatches(MakeBoot(1, 0), {pi::EFI_SUCCESS}, "PlatformPei"),
                                   {pi::EFI_UNSUPPORTED}),
                    DumpOutcome::NoTpmMeasured, "every dispatch of MeasuredBootPei returned"},
        OutcomeCase{"OnlyAnotherModuleUnsupported",
                    WithDispatches(WithZeroPcrs(MakeBoot(1, 0)), {pi::EFI_UNSUPPORTED}, "Other"),
                    DumpOutcome::Compared, ""},
        OutcomeCase{
            "OneDispatchUnsupported",
            WithDispatches(WithZeroPcrs(MakeBoot(1, 0)), {pi::EFI_SUCCESS, pi::EFI_UNSUPPORTED}),
            DumpOutcome::Compared, ""},
        OutcomeCase{
            "TpmFailureHob",
            WithZeroPcrs(MakeBoot(1, 0, {mbsim_test::GuidHob(pi::guids::TpmFailureHob, {})})),
            DumpOutcome::TpmFailed, ""},
        OutcomeCase{"NoPcrValues", MakeBoot(1, 0), DumpOutcome::NoPcrValues, ""},
        OutcomeCase{"Compared", WithZeroPcrs(MakeBoot(1, 0)), DumpOutcome::Compared, ""}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST(DumpReplay, ComparesTheReplayWithTheLastBootsPcrsAndNamesAMismatch) {
  DumpBoot boot = WithToken(MakeBoot(1, 0, {AgileHob(2, 7)}), pi::tokens::ActiveHashMask.Number,
                            pi::BankSha256);
  // The one event extends PCR 2, so against all-zero values that register alone differs. The
  // helper changes a copy, and boot itself still has no PCR values after this.
  const mbsim::DumpReplay zero = mbsim::ReplayDump({WithZeroPcrs(boot)});
  ASSERT_EQ(zero.verdict.mismatches.size(), 1u);
  EXPECT_EQ(zero.verdict.mismatches[0].pcr, 2u);
  boot = WithZeroPcrs(boot);
  // Done after the zeros are filled in, which would overwrite it otherwise. The value is one
  // extend worked out by hand: the SHA-256 of 32 zero bytes followed by 32 bytes of 7.
  boot.pcrs[pi::TPM_ALG_SHA256][2] =
      eventlog::ExtendPcr(pi::TPM_ALG_SHA256, eventlog::Bytes(32, 0), eventlog::Bytes(32, 7));
  EXPECT_TRUE(mbsim::ReplayDump({boot}).verdict.matches);
}

TEST(DumpReplay, ARecordThatCannotBeReadNamesTheHobListsLine) {
  std::vector<uint8_t> record = mbsim_test::AgileRecord(0, pi::EV_POST_CODE, 1);
  // The SHA-256 digest alone takes 32 bytes, so a record cut to 20 ends before its digest is
  // complete.
  record.resize(20);
  const DumpBoot boot = MakeBoot(1, 0, {mbsim_test::GuidHob(pi::guids::EventLogAgileHob, record)});
  try {
    mbsim::ReplayDump({boot});
    FAIL() << "accepted";
  } catch (const mbsim::Error& error) {
    EXPECT_THAT(error.what(), testing::StartsWith("d.txt:3: "));
    EXPECT_THAT(error.what(), testing::HasSubstr("EventLogAgileHob 0"));
  }
}

} // namespace
