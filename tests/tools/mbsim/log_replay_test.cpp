// What the report pipeline makes of dumped-boot records: which boots the log is made of, the
// banks it is exported in, and when the PCRs are compared and when not.

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/tcg_event.h"
#include "pi/tpm_algorithms.h"
#include "sim/eventlog/replay.h"
#include "tests/tools/mbsim/dump_text.h"
#include "tools/mbsim/dump/hob_list.h"
#include "tools/mbsim/replay/log_replay.h"

namespace {

using mbsim::DumpedBoot;
using mbsim::ReplayOutcome;

// Builds the smallest record ReplayBoots can work on: a HOB list and an end code, but no tokens,
// dispatches, device instance or PCR values. The With... helpers below add those one at a time, so
// each case shows just the fields its outcome hangs on.
DumpedBoot MakeBoot(unsigned number, pi::BootMode mode,
                    const std::vector<std::vector<uint8_t>>& hobs = {}) {
  DumpedBoot boot;
  boot.file = "d.txt";
  boot.line = 1;
  boot.number = number;
  boot.boot_mode = mode;
  const std::vector<uint8_t> bytes = mbsim_test::HobListBytes(hobs);
  boot.hob_list =
      mbsim::DumpHobList{0x100000, bytes.size(), mbsim::WalkHobList(bytes, "d.txt:3"), 3};
  boot.end_code = 0;
  return boot;
}

// The fill byte makes up the record's whole SHA-256 digest. AgileHob(2, 7) therefore extends PCR 2
// with 32 bytes of 7, which is how the comparison tests below can work out the PCR value they
// expect.
std::vector<uint8_t> AgileHob(uint32_t pcr, uint8_t fill) {
  return mbsim_test::GuidHob(pi::guids::EventLogAgileHob,
                             mbsim_test::AgileRecord(pcr, pi::EV_POST_CODE, fill));
}

// Stands for what a resume logs when the TPM has lost its state. The event type differs from
// AgileHob's, but in these tests it is the presence of records that makes a resume start a new
// log.
std::vector<uint8_t> SeparatorHob(uint32_t pcr) {
  return mbsim_test::GuidHob(pi::guids::EventLogAgileHob,
                             mbsim_test::AgileRecord(pcr, pi::EV_SEPARATOR, 0x5E));
}

// Keeps the log's order and any repeated PCR, so comparing the result checks the number of events
// and their order as well as the PCRs.
std::vector<uint32_t> LoggedPcrs(const mbsim::LogReplay& replay) {
  std::vector<uint32_t> pcrs;
  for (const eventlog::Event& event : replay.events) {
    pcrs.push_back(event.pcr);
  }
  return pcrs;
}

struct LogCase {
  const char* name;
  std::vector<DumpedBoot> boots;
  std::vector<uint32_t> logged; // the PCR of each event of the log, in order
  // An index into boots that counts from 0, not the boot's own number, which counts from 1 in
  // these cases.
  size_t first_log_boot;
};

class LogOfBoots : public testing::TestWithParam<LogCase> {};

// Both values are needed to tell the cases apart. The first two cases log PCRs 0 and 1 alike, but
// once from boot 1, carried on by the resume, and once from the separators of the resume itself.
// Only first_log_boot, 0 or 1, shows which.
TEST_P(LogOfBoots, StartsAtTheLastBootThatStartedTheTpmAfresh) {
  const mbsim::LogReplay replay = mbsim::ReplayBoots(GetParam().boots);
  EXPECT_EQ(LoggedPcrs(replay), GetParam().logged);
  EXPECT_EQ(replay.first_log_boot, GetParam().first_log_boot);
}

// Two things must hold for a boot to continue the log: it is an S3 resume and it left no records.
// The second case breaks one condition and the third the other, and there the events of boot 1
// drop out, leaving an empty log in the third. The last case shows that the search goes back over
// more than one resume, to index 0.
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

TEST(LogReplay, TheLogsBanksAreActiveHashMaskOrWithoutItThoseOfTheRecords) {
  DumpedBoot boot = MakeBoot(1, 0, {AgileHob(0, 1)});
  EXPECT_EQ(mbsim::ReplayBoots({boot}).active_hash_mask, pi::BankSha256);
  EXPECT_FALSE(mbsim::ReplayBoots({boot}).mask_from_token);
  // The token names a bank the records have no digest for, so the result shows that the token
  // outranks the records and is not merely cut down to what they hold.
  boot.tokens[pi::tokens::ActiveHashMask.Number] = pi::BankSha256 | pi::BankSha384;
  const mbsim::LogReplay replay = mbsim::ReplayBoots({boot});
  EXPECT_EQ(replay.active_hash_mask, pi::BankSha256 | pi::BankSha384);
  EXPECT_TRUE(replay.mask_from_token);
}

// One boot and what ReplayBoots must say of it. The outcome and tpm_failed are separate answers: a
// failed TPM appears below with each of the three outcomes.
struct OutcomeCase {
  const char* name;
  DumpedBoot last;
  ReplayOutcome outcome;
  bool tpm_failed;
  std::string reason;
};

// Like the other With... helpers, it takes the boot by value and returns the changed copy, so
// calls can be nested in a table entry and a boot can be reused.
DumpedBoot WithToken(DumpedBoot boot, uint32_t number, uint64_t value) {
  boot.tokens[number] = value;
  return boot;
}

DumpedBoot WithDeviceInstance(DumpedBoot boot, const pi::Guid& instance) {
  boot.tpm_device_instance = instance;
  return boot;
}

DumpedBoot WithDispatches(DumpedBoot boot, std::vector<pi::Status> statuses,
                          const char* module = "MeasuredBootPei") {
  for (pi::Status status : statuses) {
    // Dispatches are appended, not replaced. Nested calls with different module names thus give
    // one boot the dispatches of several modules.
    boot.dispatches.push_back({module, sim::DispatchPass::InPlace, status, 0});
  }
  return boot;
}

// Gives the SHA-256 bank values for PCRs 0 to 7. Having them is what turns NoPcrValues into
// Compared in the cases below, and zero is what these PCRs hold as long as nothing is extended.
DumpedBoot WithZeroPcrs(DumpedBoot boot) {
  for (uint32_t pcr = 0; pcr < 8; ++pcr) {
    boot.pcrs[pi::TPM_ALG_SHA256][pcr] = eventlog::Bytes(32, 0);
  }
  return boot;
}

class Outcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(Outcome, OfTheLastBoot) {
  const mbsim::LogReplay replay = mbsim::ReplayBoots({GetParam().last});
  EXPECT_EQ(replay.outcome, GetParam().outcome);
  EXPECT_EQ(replay.tpm_failed, GetParam().tpm_failed);
  EXPECT_THAT(replay.no_tpm_reason, testing::HasSubstr(GetParam().reason));
}

// The reasons for there being no TPM come before the PCR values: DeviceInstanceNone has values and
// is still NoTpmMeasured. The dispatch rule looks at MeasuredBootPei alone and needs all its
// dispatches to be unsupported. One success among them is enough for Compared, while a success of
// PlatformPei changes nothing. A failure HOB sets tpm_failed but does not pick the outcome, which
// still depends on the interface and on whether there are PCR values.
INSTANTIATE_TEST_SUITE_P(
    LastBoot, Outcome,
    testing::Values(
        OutcomeCase{"DeviceInstanceNone",
                    WithDeviceInstance(WithZeroPcrs(MakeBoot(1, 0)), pi::guids::TpmInstanceNone),
                    ReplayOutcome::NoTpmMeasured, false, "TpmDeviceInstance is none"},
        OutcomeCase{"DeviceInstanceTpm12",
                    WithDeviceInstance(MakeBoot(1, 0), pi::guids::TpmInstanceTpm12),
                    ReplayOutcome::NoTpmMeasured, false, "TpmDeviceInstance names a TPM 1.2"},
        OutcomeCase{"NoInterface",
                    WithToken(MakeBoot(1, 0, {mbsim_test::GuidHob(pi::guids::TpmFailureHob, {})}),
                              pi::tokens::TpmInterfaceType.Number, pi::tokens::TpmInterfaceNone),
                    ReplayOutcome::NoTpmMeasured, true, "no TPM interface answered"},
        OutcomeCase{"EveryDispatchUnsupported",
                    WithDispatches(MakeBoot(1, 0), {pi::EFI_UNSUPPORTED}),
                    ReplayOutcome::NoTpmMeasured, false,
                    "every dispatch of MeasuredBootPei returned EFI_UNSUPPORTED"},
        OutcomeCase{"AnotherModulesDispatchSucceeded",
                    WithDispatches(WithDispatches(MakeBoot(1, 0), {pi::EFI_SUCCESS}, "PlatformPei"),
                                   {pi::EFI_UNSUPPORTED}),
                    ReplayOutcome::NoTpmMeasured, false,
                    "every dispatch of MeasuredBootPei returned"},
        OutcomeCase{"OnlyAnotherModuleUnsupported",
                    WithDispatches(WithZeroPcrs(MakeBoot(1, 0)), {pi::EFI_UNSUPPORTED}, "Other"),
                    ReplayOutcome::Compared, false, ""},
        OutcomeCase{
            "OneDispatchUnsupported",
            WithDispatches(WithZeroPcrs(MakeBoot(1, 0)), {pi::EFI_SUCCESS, pi::EFI_UNSUPPORTED}),
            ReplayOutcome::Compared, false, ""},
        OutcomeCase{
            "TpmFailureHob",
            WithZeroPcrs(MakeBoot(1, 0, {mbsim_test::GuidHob(pi::guids::TpmFailureHob, {})})),
            ReplayOutcome::Compared, true, ""},
        OutcomeCase{"TpmFailureHobWithoutPcrValues",
                    MakeBoot(1, 0, {mbsim_test::GuidHob(pi::guids::TpmFailureHob, {})}),
                    ReplayOutcome::NoPcrValues, true, ""},
        OutcomeCase{"NoPcrValues", MakeBoot(1, 0), ReplayOutcome::NoPcrValues, false, ""},
        OutcomeCase{"Compared", WithZeroPcrs(MakeBoot(1, 0)), ReplayOutcome::Compared, false, ""}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST(LogReplay, ComparesTheReplayWithTheLastBootsPcrsAndNamesAMismatch) {
  DumpedBoot boot = WithToken(MakeBoot(1, 0, {AgileHob(2, 7)}), pi::tokens::ActiveHashMask.Number,
                              pi::BankSha256);
  // The log extends PCR 2 while the record says zero, so PCR 2 is the one mismatch. The seven PCRs
  // without events agree at zero.
  const mbsim::LogReplay zero = mbsim::ReplayBoots({WithZeroPcrs(boot)});
  ASSERT_EQ(zero.verdict.mismatches.size(), 1u);
  EXPECT_EQ(zero.verdict.mismatches[0].pcr, 2u);
  // Must come before PCR 2 is set, since it writes zero to all of PCRs 0 to 7.
  boot = WithZeroPcrs(boot);
  // An extend hashes the old value followed by the digest, here 32 zero bytes and then 32 bytes of
  // 7.
  boot.pcrs[pi::TPM_ALG_SHA256][2] =
      eventlog::ExtendPcr(pi::TPM_ALG_SHA256, eventlog::Bytes(32, 0), eventlog::Bytes(32, 7));
  EXPECT_TRUE(mbsim::ReplayBoots({boot}).verdict.matches);
}

// The records a failing boot logged before the failure are compared with its PCR values all the
// same, so that a PCR the TPM extended past them shows; the verdict never matches.
TEST(LogReplay, AfterATpmFailureTheRecordsAreComparedAndNeverMatch) {
  // The record comes before the failure HOB, as in a boot that measured once and then lost its
  // TPM.
  DumpedBoot boot = WithZeroPcrs(
      WithToken(MakeBoot(1, 0, {AgileHob(2, 7), mbsim_test::GuidHob(pi::guids::TpmFailureHob, {})}),
                pi::tokens::ActiveHashMask.Number, pi::BankSha256));
  boot.pcrs[pi::TPM_ALG_SHA256][2] =
      eventlog::ExtendPcr(pi::TPM_ALG_SHA256, eventlog::Bytes(32, 0), eventlog::Bytes(32, 7));
  const mbsim::LogReplay replay = mbsim::ReplayBoots({boot});
  EXPECT_EQ(replay.outcome, ReplayOutcome::Compared);
  // An empty list of mismatches does not imply a match: after a failure matches stays false even
  // though each value agrees. Code that wants the verdict must read matches.
  EXPECT_TRUE(replay.verdict.mismatches.empty());
  EXPECT_FALSE(replay.verdict.matches);
  EXPECT_TRUE(replay.Accepted());
  // Now the TPM is behind the log. The mismatch is named, yet the boot is still accepted, because
  // the failure was reported.
  boot.pcrs[pi::TPM_ALG_SHA256][2] = eventlog::Bytes(32, 0);
  const mbsim::LogReplay behind = mbsim::ReplayBoots({boot});
  ASSERT_EQ(behind.verdict.mismatches.size(), 1u);
  EXPECT_EQ(behind.verdict.mismatches[0].pcr, 2u);
  EXPECT_TRUE(behind.Accepted());
}

// A simulated run's last record has no PCR values of its own: the pipeline reads them, every
// PCR of every bank the TPM has allocated as a platform prints them, and judges the log by them.
TEST(LogReplay, TheLastBootsPcrValuesCanBeReadFromTheTpm) {
  const DumpedBoot boot = WithToken(MakeBoot(1, 0, {AgileHob(2, 7)}),
                                    pi::tokens::ActiveHashMask.Number, pi::BankSha256);
  size_t reads = 0;
  // The reader is called in place of dumped values. Counting the calls shows that the pipeline
  // asks once and keeps the answer in the last boot's record.
  const mbsim::LogReplay replay = mbsim::ReplayBoots({boot}, [&] {
    ++reads;
    eventlog::PcrValues read;
    for (uint32_t pcr = 0; pcr < 24; ++pcr) {
      // The helper is used instead of plain zeros because PCRs 17 to 22 of a PC's TPM start with
      // all bits set.
      read[pi::TPM_ALG_SHA256][pcr] = eventlog::PcrResetValue(pcr, 32);
    }
    return read;
  });
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(replay.boots.back().pcrs.at(pi::TPM_ALG_SHA256).size(), 24u);
  ASSERT_EQ(replay.verdict.mismatches.size(), 1u);
  EXPECT_EQ(replay.verdict.mismatches[0].pcr, 2u); // the log extends it, the TPM holds zero
}

TEST(LogReplay, ARecordThatCannotBeReadNamesTheHobListsLine) {
  std::vector<uint8_t> record = mbsim_test::AgileRecord(0, pi::EV_POST_CODE, 1);
  // Twenty bytes are fewer than the 32 of the SHA-256 digest alone, so the record cannot be whole.
  record.resize(20);
  // The HOB around the cut record is well formed, and the boot is built outside the try block. The
  // error caught below therefore comes from replaying the record, not from walking the list.
  const DumpedBoot boot =
      MakeBoot(1, 0, {mbsim_test::GuidHob(pi::guids::EventLogAgileHob, record)});
  try {
    mbsim::ReplayBoots({boot});
    FAIL() << "accepted";
  } catch (const mbsim::Error& error) {
    EXPECT_THAT(error.what(), testing::StartsWith("d.txt:3: "));
    EXPECT_THAT(error.what(), testing::HasSubstr("EventLogAgileHob 0"));
  }
}

} // namespace
