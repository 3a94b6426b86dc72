// Whole boots whose log and TPM differ in their banks, judged as the sweeps judge every boot: in
// every bank the TPM has allocated, and only those. A bank of the log that the TPM has not
// allocated is left out; a bank the TPM has and the log lacks never replays.
#include <memory>

#include "pi/tpm_algorithms.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/partial_algorithm_engine.h"
#include "tests/boot/boot_fixture.h"

namespace {

// The module keeps a configured bank that the TPM supports but has not allocated, and logs its
// digests beside those of the bank the TPM has.
TEST(BankCoverage, ALogWithABankTheTpmHasNotAllocatedReplays) {
  sim::BoardConfig config;
  config.tokens.active_hash_mask = pi::BankSha1 | pi::BankSha256;
  config.tpm.banks = {pi::TPM_ALG_SHA1};
  sim::Board board(std::move(config));
  const sim::BootResult boot = board.Run().boots.at(0);
  ASSERT_EQ(boot.tokens.active_hash_mask, pi::BankSha1 | pi::BankSha256);

  boot::ExpectReplayMatches(board, boot);
  const sim::LogCheck check =
      sim::CheckLogAgainstTpm(board.Tpm(), sim::EventLog(boot), boot.tokens.active_hash_mask);
  EXPECT_EQ(check.verdict.unallocated_banks, std::vector<uint16_t>{pi::TPM_ALG_SHA256});
  EXPECT_EQ(check.replayed.size(), 1u);
  EXPECT_TRUE(check.replayed.contains(pi::TPM_ALG_SHA1));
}

// A TPM whose bank query names SHA-1 alone although it has SHA-256 allocated as well: the module
// narrows ActiveHashMask to SHA-1 and never extends the SHA-256 bank, whose PCRs stay zero for
// anyone to fill.
TEST(BankCoverage, ASha1OnlyLogOnATwoBankTpmDoesNotReplayAndNamesSha256) {
  auto tpm = std::make_shared<sim::LibtpmsEngine>();
  const std::vector<uint16_t> banks = {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256};
  sim::ConfigurePcrBanks(*tpm, banks);
  sim::BoardConfig config;
  config.tokens.active_hash_mask = pi::BankSha1 | pi::BankSha256;
  config.tpm.engine =
      std::make_shared<sim::PartialAlgorithmEngine>(tpm, std::vector<uint16_t>{pi::TPM_ALG_SHA1});
  sim::Board board(std::move(config));
  const sim::BootResult boot = board.Run().boots.at(0);
  ASSERT_EQ(boot.tokens.active_hash_mask, pi::BankSha1);
  ASSERT_EQ(sim::AllocatedBanks(*tpm), banks);

  const sim::LogCheck check = sim::CheckLogAgainstTpm(*tpm, sim::EventLog(boot), pi::BankSha1);
  EXPECT_FALSE(check.verdict.matches);
  EXPECT_EQ(eventlog::DescribeVerdict(check.verdict),
            std::vector<std::string>{"sha256 bank not in the log (zero PCRs 0-7)"});
}

} // namespace
