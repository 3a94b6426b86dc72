// Whole boots with libtpms over FIFO and CRB: the log holds exactly the expected events in order
// and its replay equals the TPM's PCRs in every active bank; S3 resumes and the reset cycle.
#include "pi/base.h"
#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "sim/crypto/digest.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/boot/boot_fixture.h"

namespace {

using namespace sim::tpm2;

// One platform to boot. The mask is the active hash mask the boot must report, with one bit per
// bank: two banks give 0x03 and four give 0x0F.
struct BootCase {
  const char* name;
  sim::TpmInterfaceKind interface;
  // Order counts: the test compares the digests of the first event with this list index by index.
  std::vector<uint16_t> banks;
  uint32_t mask;
};

class WholeBoot : public ::testing::TestWithParam<BootCase> {};

sim::BoardConfig Platform(const BootCase& c) {
  sim::BoardConfig config;
  config.tpm.interface = c.interface;
  config.tpm.banks = c.banks;
  // Three ways to measure: data the module hashes itself, a digest given by the caller and
  // extended, and a digest given for the log only. The PCR 3 entry brings no SHA-1 digest, so the
  // SHA-1 log holds four of the boot's five events.
  config.measurements = {
      {2, pi::EV_POST_CODE, {'o', 'p', 't', 'i', 'o', 'n'}, {'r', 'o', 'm'}, 0, {}},
      {3,
       pi::EV_POST_CODE,
       {},
       {'g', 'i', 'v', 'e', 'n'},
       pi::DIGESTS_GIVEN_EXTEND,
       {{pi::TPM_ALG_SHA256, std::vector<uint8_t>(32, 0x5A)}}},
      {4,
       pi::EV_NO_ACTION,
       {},
       {'n', 'o', 't', 'e'},
       pi::DIGESTS_GIVEN_LOG_ONLY,
       {{pi::TPM_ALG_SHA1, std::vector<uint8_t>(20, 0x11)}}},
  };
  return config;
}

TEST_P(WholeBoot, LogReplaysToTheTpmPcrs) {
  const BootCase c = GetParam();
  sim::Board board(Platform(c));
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 1u);
  const sim::BootResult& boot = run.boots[0];
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(boot.faults.empty()) << boot.faults.front();
  ASSERT_EQ(boot.dispatches.size(), 2u);
  EXPECT_EQ(boot.dispatches[0].status, pi::EFI_SUCCESS);
  EXPECT_EQ(boot.dispatches[1].status, pi::EFI_SUCCESS);
  EXPECT_TRUE(boot.HasPpi(pi::guids::TpmStartedPpi));
  EXPECT_TRUE(boot.HasPpi(pi::guids::TpmInitCompletePpi));
  EXPECT_TRUE(boot.HasPpi(pi::guids::MeasurementPpi));
  for (const sim::MeasurementRecord& m : boot.measurements) {
    EXPECT_EQ(m.status, pi::EFI_SUCCESS) << "measurement " << m.index;
  }
  EXPECT_EQ(boot.tokens.active_hash_mask, c.mask);
  EXPECT_TRUE(boot.GuidHobData(pi::guids::TpmFailureHob).empty());

  const std::vector<eventlog::Event> log = sim::EventLog(boot);
  // The platform's three measurements come first, in the order configured. The two PCR 0 events
  // follow because they are measured at the end of PEI, from the descriptor in the default flash.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {2, pi::EV_POST_CODE},
      {3, pi::EV_POST_CODE},
      {4, pi::EV_NO_ACTION},
      {0, pi::EV_S_CRTM_VERSION},
      {0, pi::EV_EFI_PLATFORM_FIRMWARE_BLOB}};
  // ASSERT, since the loop indexes expected by the log's own size.
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(std::make_pair(log[i].pcr, log[i].type), expected[i]) << "event " << i;
  }
  // The hashed event carries one digest per active bank, in registration order.
  ASSERT_EQ(log[0].digests.size(), c.banks.size());
  for (size_t i = 0; i < c.banks.size(); ++i) {
    EXPECT_EQ(log[0].digests[i].algorithm, c.banks[i]);
    EXPECT_EQ(log[0].digests[i].digest,
              sim::ComputeDigest(c.banks[i], std::vector<uint8_t>{'o', 'p', 't', 'i', 'o', 'n'}));
  }
  // The SHA-1 log holds the events that have a SHA-1 digest.
  EXPECT_EQ(boot.GuidHobData(pi::guids::EventLogSha1Hob).size(), 4u);
  // The PCR 4 event is in the log but was never extended, so the replay has to leave it out to
  // arrive at the TPM's value.
  boot::ExpectReplayMatches(board, boot);
}

// Both interfaces run with two and with four banks, so a failure in one column points at the
// transport and a failure in one row at the bank handling. The names become part of the test
// names, which allow no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Platforms, WholeBoot,
                         ::testing::Values(BootCase{"FifoSha1Sha256",
                                                    sim::TpmInterfaceKind::Fifo,
                                                    {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256},
                                                    0x03},
                                           BootCase{"CrbSha1Sha256",
                                                    sim::TpmInterfaceKind::Crb,
                                                    {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256},
                                                    0x03},
                                           BootCase{"FifoAllFour",
                                                    sim::TpmInterfaceKind::Fifo,
                                                    {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256,
                                                     pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512},
                                                    0x0F},
                                           BootCase{"CrbAllFour",
                                                    sim::TpmInterfaceKind::Crb,
                                                    {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256,
                                                     pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512},
                                                    0x0F}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(S3Resume, SavedStateResumesWithoutSelfTestOrEvents) {
  sim::BoardConfig config;
  // A normal boot has to come first, as the resume needs a TPM that was already in use. The flag
  // says whether the TPM state was saved before sleep: true here, false in the next test.
  config.boots = {sim::BootPlan{}, sim::BootPlan{sim::BootKind::S3Resume, true}};
  sim::Board board(std::move(config));
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 2u);
  const sim::BootResult& resume = run.boots[1];
  // A normal boot dispatches two modules; a resume dispatches one, which is why no MeasurementPpi
  // appears below.
  ASSERT_EQ(resume.dispatches.size(), 1u);
  EXPECT_EQ(resume.dispatches[0].status, pi::EFI_SUCCESS);
  // The exact list matters: any self test, bank allocation or extend during the resume would add a
  // name and fail.
  EXPECT_EQ(boot::CommandNames(resume),
            (std::vector<std::string>{"TPM2_Startup", "TPM2_GetCapability"}));
  EXPECT_TRUE(resume.HasPpi(pi::guids::TpmStartedPpi));
  EXPECT_FALSE(resume.HasPpi(pi::guids::MeasurementPpi));
  EXPECT_FALSE(resume.end_of_pei);
  EXPECT_TRUE(sim::EventLog(resume).empty());
}

TEST(S3Resume, LostStateRestartsTheTpmAndSeparatesTheLog) {
  sim::BoardConfig config;
  // With false the TPM has no saved state to resume from, yet the dispatch must still succeed.
  config.boots = {sim::BootPlan{}, sim::BootPlan{sim::BootKind::S3Resume, false}};
  sim::Board board(std::move(config));
  const sim::RunResult run = board.Run();

  const sim::BootResult& resume = run.boots.at(1);
  EXPECT_EQ(resume.dispatches.at(0).status, pi::EFI_SUCCESS);
  const std::vector<eventlog::Event> log = sim::EventLog(resume);
  // One separator for each of PCRs 0 to 7, in PCR order, so the index into the log is also the PCR
  // number. Nothing else may be logged.
  ASSERT_EQ(log.size(), 8u);
  for (uint32_t pcr = 0; pcr < 8; ++pcr) {
    EXPECT_EQ(log[pcr].pcr, pcr);
    EXPECT_EQ(log[pcr].type, pi::EV_SEPARATOR);
  }
  // The PCRs start afresh after the lost state, so this boot's log must explain them without the
  // events of the first boot.
  boot::ExpectReplayMatches(board, resume);
}

TEST(Board, ResultReportsTrafficTimeAndTokens) {
  // The default configuration: one boot over FIFO, as the interface token below confirms.
  sim::Board board(sim::BoardConfig{});
  const sim::BootResult boot = board.Run().boots.at(0);
  EXPECT_EQ(boot::CommandNames(boot).front(), "TPM2_Startup");
  EXPECT_GT(boot.end_us, boot.start_us);
  EXPECT_EQ(boot.tokens.tpm_interface_type, pi::tokens::TpmInterfaceFifo);
  EXPECT_TRUE(boot.status_codes.empty());
  ASSERT_EQ(boot.dispatches.size(), 2u);
  // The whole list is compared, so the second dispatch must install this PPI and no other.
  EXPECT_EQ(boot.dispatches[1].ppis_installed, std::vector<pi::Guid>{pi::guids::MeasurementPpi});
}

} // namespace
