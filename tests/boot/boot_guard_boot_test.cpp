// Whole boots of a Boot Guard platform with libtpms: the startup ACM measured the boot, the
// module writes the four Boot Guard events before the end-of-PEI events, and the log replays to
// the TPM's PCRs in every active bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "pi/base.h"
#include "pi/guids.h"
#include "pi/measurement_ppi.h"
#include "pi/tcg_event.h"
#include "sim/board/board.h"
#include "sim/bootguard/boot_guard_board.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/boot/boot_fixture.h"

namespace {

// Builds a Board from an interface, a bank list and a startup locality, runs it, and judges the
// recorded boots by their dispatch statuses, HOBs, TPM commands and parsed log. Platform() makes
// the configuration for the parameterized test and for the single tests, which each change one
// more setting before constructing the Board. Run() has to precede the log check, because the
// check compares the log with the PCRs of that same Board's TPM. Each test makes its own Board, so
// no TPM state passes between tests.
struct BootCase {
  const char* name;
  sim::TpmInterfaceKind interface;
  std::vector<uint16_t> banks;
  uint8_t locality;
};

class BootGuardBoot : public ::testing::TestWithParam<BootCase> {};

// The name is not read here, which is why the single tests can pass an empty one.
sim::BoardConfig Platform(const BootCase& c) {
  sim::BoardConfig config;
  config.tpm.interface = c.interface;
  config.tpm.banks = c.banks;
  // emplace() creates the Boot Guard part that the next line writes into, so the two must stay in
  // this order.
  config.boot_guard.emplace();
  config.boot_guard->platform.SetStartupLocality(c.locality);
  return config;
}

TEST_P(BootGuardBoot, BootGuardEventsPrecedeTheEndOfPeiEventsAndReplayToPcr0) {
  const BootCase& c = GetParam();
  sim::Board board(Platform(c));
  const sim::RunResult run = board.Run();
  ASSERT_EQ(run.boots.size(), 1u);
  const sim::BootResult& boot = run.boots[0];
  // GoogleTest evaluates the streamed message only when the expectation fails, so front() is not
  // called on an empty list.
  EXPECT_TRUE(boot.faults.empty()) << boot.faults.front();
  // A normal boot has two dispatches, where the S3 resume below has one. The size is asserted
  // because both entries are indexed next.
  ASSERT_EQ(boot.dispatches.size(), 2u);
  EXPECT_EQ(boot.dispatches[0].status, pi::EFI_SUCCESS);
  EXPECT_EQ(boot.dispatches[1].status, pi::EFI_SUCCESS);
  EXPECT_TRUE(boot.GuidHobData(pi::guids::TpmFailureHob).empty());
  EXPECT_EQ(boot.tokens.scrtm_policy, 0u);

  const std::vector<eventlog::Event> log = sim::EventLog(boot);
  // The order is the point: the first four entries are the Boot Guard events, the last two the
  // end-of-PEI events. All six name PCR 0, so a swapped pair shows up only through its type.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0, pi::EV_NO_ACTION}, {0, pi::EV_S_CRTM_VERSION}, {0, pi::EV_POST_CODE},
      {0, pi::EV_POST_CODE}, {0, pi::EV_S_CRTM_VERSION}, {0, pi::EV_EFI_PLATFORM_FIRMWARE_BLOB}};
  // This must stop the test on a mismatch: the loop runs to log.size() and would read past the end
  // of expected if the log were longer.
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(std::make_pair(log[i].pcr, log[i].type), expected[i]) << "event " << i;
  }
  // The last byte of the startup locality event is the locality itself. Replay needs it for PCR
  // 0's starting value, so a wrong byte here would also spoil the comparison with the TPM.
  EXPECT_EQ(log[0].data.back(), c.locality);
  // The policy event is measured in every active bank.
  EXPECT_EQ(log[3].digests.size(), c.banks.size());
  const bool sha1 = std::find(c.banks.begin(), c.banks.end(), pi::TPM_ALG_SHA1) != c.banks.end();
  // The S-CRTM version event has a digest for each active bank except SHA-1: four banks give 3
  // digests, SHA-1 with SHA-256 gives 1.
  EXPECT_EQ(log[1].digests.size(), c.banks.size() - (sha1 ? 1 : 0));
  boot::ExpectReplayMatches(board, boot);
}

// Six of the eight combinations of interface, bank set and locality; FIFO with four banks at
// locality 0 and CRB with two banks at locality 0 are not run.
INSTANTIATE_TEST_SUITE_P(
    Platforms, BootGuardBoot,
    ::testing::Values(
        BootCase{"FifoSha1Sha256Locality3",
                 sim::TpmInterfaceKind::Fifo,
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256},
                 3},
        BootCase{"CrbSha1Sha256Locality3",
                 sim::TpmInterfaceKind::Crb,
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256},
                 3},
        BootCase{"FifoSha1Sha256Locality0",
                 sim::TpmInterfaceKind::Fifo,
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256},
                 0},
        BootCase{"CrbAllFourLocality0",
                 sim::TpmInterfaceKind::Crb,
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512},
                 0},
        BootCase{"FifoAllFourLocality3",
                 sim::TpmInterfaceKind::Fifo,
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512},
                 3},
        BootCase{"CrbAllFourLocality3",
                 sim::TpmInterfaceKind::Crb,
                 {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384, pi::TPM_ALG_SHA512},
                 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootGuardBootLog, AStartupLocalityLoggedAfterTheBootGuardEventsMakesItMalformed) {
  sim::BoardConfig config =
      Platform({"", sim::TpmInterfaceKind::Fifo, {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}, 3});
  // The explicit length of 16 keeps the terminating NUL in the signature; built from the pointer
  // alone, the view would stop after 15 characters. With the locality byte pushed below, the event
  // data is 17 bytes.
  const std::string_view signature("StartupLocality\0", 16);
  std::vector<uint8_t> late(signature.begin(), signature.end());
  late.push_back(0);
  // A log-only measurement enters the log with the digests given here and extends nothing. The
  // zero digests have the sizes of their algorithms, 20 bytes for SHA-1 and 32 for SHA-256.
  config.measurements = {{0,
                          pi::EV_NO_ACTION,
                          {},
                          late,
                          pi::DIGESTS_GIVEN_LOG_ONLY,
                          {{pi::TPM_ALG_SHA1, std::vector<uint8_t>(20, 0)},
                           {pi::TPM_ALG_SHA256, std::vector<uint8_t>(32, 0)}}}};
  sim::Board board(std::move(config));
  // Held by value, because the RunResult that Run() returns is a temporary and a reference into
  // its boots would dangle after this statement.
  const sim::BootResult boot = board.Run().boots.at(0);
  const std::vector<eventlog::Event> log = sim::EventLog(boot);
  // The six events of a normal boot plus the late one, which lands at index 4, between the Boot
  // Guard events and the end-of-PEI events.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[4].data, late);

  // Called directly, since ExpectReplayMatches would turn the malformation expected here into a
  // test failure.
  const sim::LogCheck check =
      sim::CheckLogAgainstTpm(board.Tpm(), log, boot.tokens.active_hash_mask);
  EXPECT_FALSE(check.verdict.matches);
  // The TPM holds what the log replays to; only the order of the log is at fault.
  EXPECT_TRUE(check.verdict.mismatches.empty());
  // The verdict counts events from 1, so log[4] is reported as event 5.
  EXPECT_EQ(check.verdict.malformations,
            std::vector<std::string>{"event 5: StartupLocality (locality 0) follows an extend "
                                     "of PCR 0, so it cannot set PCR 0's starting value"});
}

TEST(BootGuardReset, TheStartupAcmActsOnTheTpmBeforeEveryPowerOnsFirstDispatch) {
  sim::BoardConfig config = Platform({"", sim::TpmInterfaceKind::Fifo, {0x0004, 0x000B}, 3});
  config.tokens.active_hash_mask = 0x02; // deallocates SHA-1: one reset
  sim::Board board(std::move(config));
  const sim::RunResult run = board.Run();

  // The first boot ends in the reset that the bank change needs; the second finds the banks as the
  // mask wants them and runs on.
  ASSERT_EQ(run.boots.size(), 2u);
  for (const sim::BootResult& boot : run.boots) {
    // The ACM's commands at locality 3 are recorded first, its TPM2_Startup leading; the module's
    // first command then finds the TPM started (before a TPM2_Startup it would fail with
    // TPM_RC_INITIALIZE).
    const auto module_first =
        std::find_if(boot.tpm_commands.begin(), boot.tpm_commands.end(),
                     [](const sim::CommandRecord& command) { return command.locality == 0; });
    // Not being the first command proves that the ACM sent something before the module.
    ASSERT_NE(module_first, boot.tpm_commands.begin());
    // Guards the dereference of module_first below, and proves that the module reached the TPM at
    // all.
    ASSERT_NE(module_first, boot.tpm_commands.end());
    EXPECT_EQ(boot.tpm_commands[0].command_code, sim::tpm2::kCcStartup);
    EXPECT_EQ(boot.tpm_commands[0].response_code, sim::tpm2::kRcSuccess);
    EXPECT_TRUE(
        std::all_of(boot.tpm_commands.begin(), module_first,
                    [](const sim::CommandRecord& command) { return command.locality == 3; }));
    EXPECT_EQ(module_first->response_code, sim::tpm2::kRcSuccess);
  }
  EXPECT_TRUE(run.boots[1].faults.empty());
}

TEST(BootGuardS3Resume, AcmResumesTheTpmAtLocality3AndTheModuleAddsNoEvent) {
  sim::BoardConfig config =
      Platform({"", sim::TpmInterfaceKind::Fifo, {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}, 3});
  // The normal boot has to come first, as it leaves the TPM state that the second boot resumes.
  config.boots = {sim::BootPlan{}, sim::BootPlan{sim::BootKind::S3Resume}};
  sim::Board board(std::move(config));
  const sim::RunResult run = board.Run();
  ASSERT_EQ(run.boots.size(), 2u);
  const sim::BootResult& resume = run.boots[1];
  EXPECT_TRUE(resume.faults.empty()) << resume.faults.front();
  ASSERT_EQ(resume.dispatches.size(), 1u);
  EXPECT_EQ(resume.dispatches[0].status, pi::EFI_SUCCESS);
  EXPECT_TRUE(sim::EventLog(resume).empty());
  // The ACM resumed the TPM at locality 3; the module's TPM2_Startup finds it started.
  ASSERT_GE(resume.tpm_commands.size(), 2u);
  EXPECT_EQ(resume.tpm_commands[0].locality, 3u);
  EXPECT_EQ(resume.tpm_commands[0].response_code, 0u);
  // The change from locality 3 to 0 at the second command shows that the ACM sent exactly one
  // command on the resume.
  EXPECT_EQ(resume.tpm_commands[1].locality, 0u);
}

} // namespace
