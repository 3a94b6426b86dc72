// The Boot Guard notification over a measured-boot platform: the three log-only events, the
// policy measurement handed to MeasurementPpi, the ScrtmPolicy token and the early exits.
#include <algorithm>
#include <functional>
#include <string_view>

#include "peim/bootguard/boot_guard_event_log.h"
#include "peim/platform/config_tokens.h"
#include "pi/guids.h"
#include "pi/status_code.h"
#include "sim/crypto/digest.h"
#include "tests/peim/bootguard/event_log_fixture.h"

namespace {

// Widens ASCII to little-endian UTF-16 and zero-fills to size bytes. Twelve characters take 24
// bytes, so a size of 26 leaves one terminating NUL; a size below the text's length would cut it.
std::vector<uint8_t> Utf16(std::string_view text, size_t size) {
  std::vector<uint8_t> out;
  for (const char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  out.resize(size, 0);
  return out;
}

std::vector<uint8_t> StartupLocalityData(uint8_t locality) {
  // The explicit length keeps the NUL, which a plain string literal conversion would drop: 15
  // letters and the NUL make 16 bytes, and the locality byte makes 17.
  const std::string_view text("StartupLocality\0", 16);
  std::vector<uint8_t> data(text.begin(), text.end());
  data.push_back(locality);
  return data;
}

// Keeps the record's order, so comparing the result checks the order of the digests as well as the
// set.
std::vector<uint16_t> Algorithms(const eventlog::Event& record) {
  std::vector<uint16_t> algorithms;
  for (const eventlog::TaggedDigest& d : record.digests) {
    algorithms.push_back(d.algorithm);
  }
  return algorithms;
}

// The three arguments are null because the notification does its work without them.
EFI_STATUS Notify() {
  return CreateBootGuardEventLog(nullptr, nullptr, nullptr);
}

// Looks for accesses to the 4 KiB page of locality 0, 0xFED40000 to 0xFED40FFF. It reads the
// trace, so a test calls StartTrace after Boot; otherwise the accesses of interest are not there
// to find.
bool TouchedTpmWindow(const sim::Machine& machine) {
  for (const sim::Access& a : machine.Trace()) {
    if (a.kind == sim::AccessKind::Memory && a.address >= 0xFED40000 && a.address < 0xFED41000) {
      return true;
    }
  }
  return false;
}

TEST_F(BootGuardEventTest, Sha1AndSha256BanksLogThreeEventsThenMeasureThePolicy) {
  Boot({pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256});
  ASSERT_EQ(Notify(), EFI_SUCCESS);

  const std::vector<eventlog::Event> records = AgileEvents();
  // Stops the test here if the count is off, because the records are indexed below.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].pcr, 0u);
  EXPECT_EQ(records[0].type, EV_NO_ACTION);
  ASSERT_EQ(Algorithms(records[0]), (std::vector<uint16_t>{pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}));
  // An EV_NO_ACTION event is not extended into a PCR, so its digests are zeros, one in the size of
  // each active bank.
  EXPECT_EQ(records[0].digests[0].digest, std::vector<uint8_t>(20, 0));
  EXPECT_EQ(records[0].digests[1].digest, std::vector<uint8_t>(32, 0));
  EXPECT_EQ(records[0].data, StartupLocalityData(3));

  // The hex digits of the ACM date and SVN in memory order: bytes 15 03 21 20 are the date
  // 0x20210315 and bytes 02 00 are the SVN 0x0002.
  const std::vector<uint8_t> version = Utf16("150321200200", 26);
  EXPECT_EQ(records[1].pcr, 0u);
  EXPECT_EQ(records[1].type, EV_S_CRTM_VERSION);
  EXPECT_EQ(records[1].data, version);
  // The SHA-1 bank is active, yet this event has no SHA-1 digest; the next one follows the same
  // rule.
  ASSERT_EQ(Algorithms(records[1]), (std::vector<uint16_t>{pi::TPM_ALG_SHA256}));
  EXPECT_EQ(records[1].digests[0].digest, sim::ComputeDigest(pi::TPM_ALG_SHA256, version));

  EXPECT_EQ(records[2].pcr, 0u);
  EXPECT_EQ(records[2].type, EV_POST_CODE);
  // The text has 23 characters, 46 bytes, so the 50-byte field ends in four zero bytes.
  EXPECT_EQ(records[2].data, Utf16("Boot Guard Measured IBB", 50));
  ASSERT_EQ(Algorithms(records[2]), (std::vector<uint16_t>{pi::TPM_ALG_SHA256}));
  // The manifest's digest, which the flash build took over the IBB (the top 64 KiB).
  const std::vector<uint8_t> ibb(flash.Bytes().end() - 0x10000, flash.Bytes().end());
  EXPECT_EQ(records[2].digests[0].digest, sim::ComputeDigest(pi::TPM_ALG_SHA256, ibb));

  // Only the StartupLocality event carries a SHA-1 digest, so only it has a SHA-1 record.
  const auto sha1 = Sha1Hobs();
  ASSERT_EQ(sha1.size(), 1u);
  // A SHA-1 record has a 32-byte header, made of PCR index 4, event type 4, digest 20 and event
  // size 4, followed here by the 17 bytes of locality data. The digest therefore lies at bytes 8
  // to 27, as compared next.
  EXPECT_EQ(sha1[0].size(), 32u + 17u);
  EXPECT_EQ(std::vector<uint8_t>(sha1[0].begin() + 8, sha1[0].begin() + 28),
            std::vector<uint8_t>(20, 0));

  EXPECT_EQ(config.Get(kTokenScrtmPolicy), 0u);
  const auto& measured = MeasurementRecorder::Calls();
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_EQ(measured[0].header.PCRIndex, 0u);
  EXPECT_EQ(measured[0].header.EventType, EV_POST_CODE);
  // The measured buffer is 776 bytes long. Its first eight, read as a little-endian number, are
  // 0x100000000, whose high dword 1 is among the values that select locality 3 in the locality
  // cases below.
  EXPECT_EQ(measured[0].data.size(), 8u + 384u + 384u);
  EXPECT_EQ(std::vector<uint8_t>(measured[0].data.begin(), measured[0].data.begin() + 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));

  // The recording MeasurementPpi extends nothing: the three events alone replay to PCR 0.
  EXPECT_EQ(ReplayProblems(), std::vector<std::string>{});
}

// The banks are those active in the TPM; logged leaves out SHA-1. With SHA-1 as the only bank the
// list is empty, but the three events are still expected, the last two without digests.
struct BankCase {
  const char* name;
  std::vector<uint16_t> banks;
  std::vector<uint16_t> logged; // digests of events 2 and 3
};

class BootGuardBankTest : public BootGuardEventTest,
                          public ::testing::WithParamInterface<BankCase> {};

TEST_P(BootGuardBankTest, EventsCarryTheActiveBanksButSha1AndReplayToPcr0) {
  Boot(GetParam().banks);
  ASSERT_EQ(Notify(), EFI_SUCCESS);
  const std::vector<eventlog::Event> records = AgileEvents();
  ASSERT_EQ(records.size(), 3u);
  // The locality event carries every active bank, SHA-1 included, unlike the two events after it.
  EXPECT_EQ(Algorithms(records[0]), GetParam().banks);
  EXPECT_EQ(Algorithms(records[1]), GetParam().logged);
  EXPECT_EQ(Algorithms(records[2]), GetParam().logged);
  const auto& banks = GetParam().banks;
  const bool sha1 = std::find(banks.begin(), banks.end(), pi::TPM_ALG_SHA1) != banks.end();
  // The SHA-1 format HOB exists only when that bank is active, and then only for the locality
  // event.
  EXPECT_EQ(Sha1Hobs().size(), sha1 ? 1u : 0u);
  EXPECT_EQ(ReplayProblems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Banks, BootGuardBankTest,
                         ::testing::Values(BankCase{"Sha1Only", {pi::TPM_ALG_SHA1}, {}},
                                           BankCase{"AllFour",
                                                    {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256,
                                                     pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512},
                                                    {pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384,
                                                     pi::TPM_ALG_SHA512}},
                                           BankCase{"Sha384Sha256",
                                                    {pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384},
                                                    {pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pairs the high dword of the ACM policy status with the locality byte to be logged. 0x01 and 0x04
// give 3 and 0x11 gives 0, while 0x10 and 0x00 log nothing, so bit 4 alone is not enough.
struct LocalityCase {
  uint32_t high;
  std::optional<uint8_t> logged; // none: nothing is logged
};

class BootGuardLocalityTest : public BootGuardEventTest,
                              public ::testing::WithParamInterface<LocalityCase> {};

TEST_P(BootGuardLocalityTest, PolicyStatusHighDwordSelectsTheLocalityByte) {
  // The low dword is filler that must not affect the result: for 0x11 the register holds
  // 0x0000001100012345. It is set before Boot, which attaches the registers and runs the ACM.
  platform.acm_policy_status = static_cast<uint64_t>(GetParam().high) << 32 | 0x12345;
  Boot();
  machine.StartTrace();
  ASSERT_EQ(Notify(), EFI_SUCCESS);
  const std::vector<eventlog::Event> records = AgileEvents();
  // Logging nothing is still a success here, but the notification must stop before the TPM is used
  // and must leave the policy token at 1.
  if (!GetParam().logged) {
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(MeasurementRecorder::Calls().empty());
    EXPECT_FALSE(TouchedTpmWindow(machine));
    EXPECT_EQ(config.Get(kTokenScrtmPolicy), 1u);
    return;
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].data, StartupLocalityData(*GetParam().logged));
  EXPECT_EQ(ReplayProblems(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(HighDword, BootGuardLocalityTest,
                         ::testing::Values(LocalityCase{0x11, 0}, LocalityCase{0x01, 3},
                                           LocalityCase{0x04, 3}, LocalityCase{0x10, {}},
                                           LocalityCase{0x00, {}}));

TEST_F(BootGuardEventTest, VersionTextIsTheHexOfAcmDateAndSvnInMemoryOrder) {
  // Distinct bytes expose a wrong byte order: 0xABCDEF01 lies in memory as 01 EF CD AB and 0x00FE
  // as FE 00, which gives 01EFCDABFE00. Both fields must be set before Boot builds the flash.
  layout.acm.date = 0xABCDEF01;
  layout.acm.svn = 0x00FE;
  Boot();
  ASSERT_EQ(Notify(), EFI_SUCCESS);
  const std::vector<eventlog::Event> records = AgileEvents();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].data, Utf16("01EFCDABFE00", 26));
  // The ACM's own text must agree too, because the logged event has to replay to what the ACM
  // extended.
  EXPECT_EQ(records[1].data, acm->version_text);
}

TEST_F(BootGuardEventTest, LocalityTimeoutLogsNothingAndLeavesScrtmPolicy) {
  sim::FifoTpmOptions options;
  // The TPM never grants the locality, so the request has to end by timeout. The caller gets
  // EFI_TIMEOUT, and no HOB, measurement or token change is left behind.
  options.never_grant_locality = true;
  Boot({pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}, options);
  EXPECT_EQ(Notify(), EFI_TIMEOUT);
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogAgileHob).empty());
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogSha1Hob).empty());
  EXPECT_TRUE(MeasurementRecorder::Calls().empty());
  EXPECT_EQ(config.Get(kTokenScrtmPolicy), 1u);
}

// Pairs a test name with TPM options that break the command exchange needed to ask which banks are
// active.
struct BankQueryFailureCase {
  const char* name;
  sim::FifoTpmOptions options;
};

sim::FifoTpmOptions NeverCompleting() {
  sim::FifoTpmOptions options;
  options.completion = sim::TpmCompletion::Never;
  return options;
}

sim::FifoTpmOptions ExpectingMore() {
  sim::FifoTpmOptions options;
  // The TPM keeps asking for more command bytes, so the exchange fails while the command is being
  // sent, whereas NeverCompleting lets a command go unanswered.
  options.expect_never_clears = true;
  return options;
}

class BootGuardBankQueryFailure : public BootGuardEventTest,
                                  public ::testing::WithParamInterface<BankQueryFailureCase> {};

// The startup ACM measured the IBB, and its events cannot be logged: the TPM counts as failed, as
// after a failed extend, so that no later measurement goes on as if the log held them.
TEST_P(BootGuardBankQueryFailure, MarksTheTpmFailedAndLogsNothing) {
  Boot({pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}, GetParam().options);
  // A failed bank query is reported as a device error and not as a timeout. It must leave one
  // failure HOB and one status code, and no part of the log.
  EXPECT_EQ(Notify(), EFI_DEVICE_ERROR);
  EXPECT_EQ(foundation.GuidHobs(pi::guids::TpmFailureHob).size(), 1u);
  ASSERT_EQ(foundation.StatusCodes().size(), 1u);
  EXPECT_EQ(foundation.StatusCodes()[0].type, pi::TpmFailureCodeType);
  EXPECT_EQ(foundation.StatusCodes()[0].value, pi::TpmFailureCodeValue);
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogAgileHob).empty());
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogSha1Hob).empty());
  EXPECT_TRUE(MeasurementRecorder::Calls().empty());
  EXPECT_EQ(config.Get(kTokenScrtmPolicy), 1u);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, BootGuardBankQueryFailure,
                         ::testing::Values(BankQueryFailureCase{"NoCompletion", NeverCompleting()},
                                           BankQueryFailureCase{"ExpectNeverClears",
                                                                ExpectingMore()}),
                         [](const auto& info) { return std::string(info.param.name); });

// CreateHob calls of the notification with banks {SHA-1, SHA-256}: 0 and 1 event 1 (SHA-1 and
// agile), 2 event 2, 3 event 3.
struct HobFailureCase {
  // Zero-based index of the CreateHob call that fails. If call 0 fails, the SHA-1 record is lost
  // but the agile record of the same event is still written, so one agile record is expected; if
  // call 1 fails, there is none.
  int failing_call;
  size_t agile_records;
  // Stays 1 until event 2 has been logged, so only a failure at call 3 finds it at 0, with two
  // agile records in place.
  uint64_t scrtm_policy;
};

class BootGuardHobFailureTest : public BootGuardEventTest,
                                public ::testing::WithParamInterface<HobFailureCase> {};

TEST_P(BootGuardHobFailureTest, StopsAtTheFailedEventAndClearsScrtmPolicyOnlyAfterEvent2) {
  Boot();
  int calls = 0;
  // Installed after Boot so that the count starts with the notification's own HOBs. Only the one
  // chosen call fails and later ones succeed, so code that carried on to the next event would
  // leave extra records.
  foundation.SetCreateHobFault(
      [&calls, failing = GetParam().failing_call](size_t, UINT16) { return calls++ == failing; });
  EXPECT_EQ(Notify(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AgileEvents().size(), GetParam().agile_records);
  EXPECT_EQ(config.Get(kTokenScrtmPolicy), GetParam().scrtm_policy);
  EXPECT_TRUE(MeasurementRecorder::Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, BootGuardHobFailureTest,
                         ::testing::Values(HobFailureCase{0, 1, 1}, HobFailureCase{1, 0, 1},
                                           HobFailureCase{2, 1, 1}, HobFailureCase{3, 2, 0}));

TEST_F(BootGuardEventTest, PolicyMeasurementStatusIsTheNotificationsStatus) {
  Boot();
  // The failure comes after the three events are logged. It becomes the return status but undoes
  // neither the events nor the cleared token.
  MeasurementRecorder::Answer() = EFI_DEVICE_ERROR;
  EXPECT_EQ(Notify(), EFI_DEVICE_ERROR);
  EXPECT_EQ(AgileEvents().size(), 3u);
  EXPECT_EQ(config.Get(kTokenScrtmPolicy), 0u);
}

TEST_F(BootGuardEventTest, S3ResumeLogsNothingAndLeavesTheTpmAlone) {
  // Set before Boot, which attaches the registers. On resume the notification returns success
  // without logging, measuring or touching the TPM.
  platform.SetS3Resume();
  Boot();
  machine.StartTrace();
  EXPECT_EQ(Notify(), EFI_SUCCESS);
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogAgileHob).empty());
  EXPECT_TRUE(MeasurementRecorder::Calls().empty());
  EXPECT_FALSE(TouchedTpmWindow(machine));
  EXPECT_EQ(config.Get(kTokenScrtmPolicy), 1u);
}

TEST_F(BootGuardEventTest, WithoutTheFacilityTheNotificationIsUnsupported) {
  // Clears the present bit along with the rest, so the notification must give up after a single
  // MSR read, which the trace size below confirms.
  platform.status_msr = 0;
  Boot();
  machine.StartTrace();
  EXPECT_EQ(Notify(), EFI_UNSUPPORTED);
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogAgileHob).empty());
  EXPECT_FALSE(TouchedTpmWindow(machine));
  EXPECT_EQ(machine.Trace().size(), 1u); // the MSR
}

// A structure is spoiled in the mapped flash after the ACM measured the intact one.
struct MissingCase {
  const char* name;
  std::function<void(sim::FlashImage&, const sim::BootGuardFlashLayout&)> spoil;
};

// Overwrites the type of one FIT entry so that a search by type misses it. Entries are 16 bytes
// long with the type at offset 14, so entry 2 is patched at fit + 46. Entry 0 is the table's
// header, which is why the cases use 1 to 3.
void SpoilFitEntry(sim::FlashImage& flash, uint32_t fit, unsigned entry) {
  const std::vector<uint8_t> type = {0x7F};
  flash.Patch(fit + 16 * entry + 14, type);
}

class BootGuardMissingTest : public BootGuardEventTest,
                             public ::testing::WithParamInterface<MissingCase> {};

TEST_P(BootGuardMissingTest, MissingStructureIsNotFoundBeforeTheTpmIsTouched) {
  Boot({pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}, {},
       [](sim::FlashImage& image, const sim::BootGuardFlashLayout& at) {
         GetParam().spoil(image, at);
       });
  // Tracing starts after Boot, so the TPM check below covers the notification alone: all
  // structures must be located before the TPM is accessed.
  machine.StartTrace();
  EXPECT_EQ(Notify(), EFI_NOT_FOUND);
  EXPECT_TRUE(foundation.GuidHobs(pi::guids::EventLogAgileHob).empty());
  EXPECT_FALSE(TouchedTpmWindow(machine));
  EXPECT_EQ(config.Get(kTokenScrtmPolicy), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Structures, BootGuardMissingTest,
    ::testing::Values(
        MissingCase{"StartupAcm", [](auto& f, const auto& at) { SpoilFitEntry(f, at.fit, 1); }},
        MissingCase{"KeyManifest", [](auto& f, const auto& at) { SpoilFitEntry(f, at.fit, 2); }},
        MissingCase{"BootPolicyManifest",
                    [](auto& f, const auto& at) { SpoilFitEntry(f, at.fit, 3); }},
        MissingCase{"IbbElement",
                    [](auto& f, const auto& at) {
                      // The manifest itself stays reachable through the FIT. Only the structure ID
                      // at offset 20 changes, so the search for the IBB element inside the
                      // manifest is what fails.
                      const auto id = sim::StructureIdBytes("__TXTS__");
                      f.Patch(at.boot_policy_manifest + 20, id);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
