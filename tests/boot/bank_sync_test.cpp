// PCR bank synchronisation over whole boots: the TPM's banks against ActiveHashMask and the
// registered instances, the allocation, the cold reset and the boot after it.
#include <algorithm>

#include "pi/config_tokens.h"
#include "sim/tpm/engine/engine_commands.h"
#include "tests/boot/boot_fixture.h"

namespace {

using namespace sim::tpm2;
using boot::CountCommand;

sim::BoardConfig Config(uint32_t mask, std::vector<uint16_t> banks) {
  sim::BoardConfig config;
  config.tokens.active_hash_mask = mask;
  config.tpm.banks = std::move(banks);
  return config;
}

size_t TokenWrites(sim::Board& board, pi::Uintn token) {
  const auto& accesses = board.Store()->Accesses();
  return static_cast<size_t>(std::count_if(accesses.begin(), accesses.end(), [&](const auto& a) {
    return a.write && a.store == sim::TokenStore::TokenPcd && a.token == token;
  }));
}

TEST(BankSync, UnsetMaskAdoptsTheTpmBanks) {
  sim::Board board(Config(0, {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}));
  const sim::RunResult run = board.Run();
  ASSERT_EQ(run.boots.size(), 1u);
  const sim::BootResult& boot = run.boots[0];
  EXPECT_FALSE(boot.ended_by_reset);
  EXPECT_EQ(CountCommand(boot, kCcPcrAllocate), 0u);
  EXPECT_EQ(boot.tokens.active_hash_mask, 0x03u);
  // The memory pass registers again, under the mask the in-place pass adopted.
  EXPECT_EQ(boot.tokens.registered_hash_bitmap, 0x03u);
  EXPECT_EQ(TokenWrites(board, pi::tokens::ActiveHashMask.Number), 1u);
  boot::ExpectReplayMatches(board, boot);
}

TEST(BankSync, BankTheModuleWouldNotExtendIsDeallocatedOnce) {
  sim::BoardConfig config = Config(0x02, {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256});
  config.boots = {sim::BootPlan{}, sim::BootPlan{}};
  sim::Board board(std::move(config));
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 3u);
  EXPECT_TRUE(run.boots[0].ended_by_reset);
  EXPECT_EQ(CountCommand(run.boots[0], kCcPcrAllocate), 1u);
  EXPECT_TRUE(run.boots[0].dispatches.at(0).status == std::nullopt);
  for (size_t i : {1, 2}) {
    const sim::BootResult& boot = run.boots[i];
    EXPECT_FALSE(boot.ended_by_reset);
    EXPECT_EQ(CountCommand(boot, kCcPcrAllocate), 0u);
    EXPECT_EQ(boot.tokens.active_hash_mask, 0x02u);
    EXPECT_TRUE(boot.faults.empty());
  }
  EXPECT_EQ(run.boots[1].boot, 0u);
  EXPECT_EQ(run.boots[1].attempt, 1u);
  EXPECT_EQ(sim::AllocatedBanks(board.Tpm()), std::vector<uint16_t>{pi::TPM_ALG_SHA256});
  boot::ExpectReplayMatches(board, run.boots[2]);
}

TEST(BankSync, ConfiguredBankNotActiveIsNeverAllocated) {
  sim::Board board(Config(0x04, {pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}));
  const sim::BootResult boot = board.Run().boots.at(0);
  EXPECT_FALSE(boot.ended_by_reset);
  EXPECT_EQ(CountCommand(boot, kCcPcrAllocate), 0u);
  EXPECT_EQ(boot.tokens.registered_hash_bitmap, 0x04u);
  EXPECT_EQ(boot.tokens.active_hash_mask, 0x04u); // libtpms supports SHA-384
  EXPECT_EQ(sim::AllocatedBanks(board.Tpm()),
            (std::vector<uint16_t>{pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256}));
}

// How the TPM answers TPM2_PCR_Allocate.
enum class Allocation { Accepted, RefusedWithCode, RefusedWithNo };

// A TPM2_PCR_Allocate answer: parameterSize, allocationSuccess, maxPCR, sizeNeeded, sizeAvailable,
// then an empty password session.
std::vector<uint8_t> AllocateAnswer(uint8_t allocationSuccess) {
  auto writer = Writer(kStSessions, kRcSuccess);
  writer.U32(13).U8(allocationSuccess).U32(24).U32(0).U32(0);
  writer.U16(0).U8(1).U16(0);
  return writer.Finish();
}

// A TPM whose capability answers follow the allocation it was last sent, if it accepted it; an
// accepted allocation keeps only SHA-256.
class BankScript {
public:
  explicit BankScript(std::vector<std::pair<uint16_t, bool>> banks,
                      Allocation answer = Allocation::Accepted)
      : banks_(std::move(banks)) {
    engine->SetResponder([this, answer](uint8_t, std::span<const uint8_t> command) {
      if (CodeField(command) == kCcGetCapability) {
        return boot::PcrCapability(banks_);
      }
      if (CodeField(command) != kCcPcrAllocate) {
        return BuildResponse(kRcSuccess);
      }
      allocations.emplace_back(command.begin(), command.end());
      switch (answer) {
      case Allocation::RefusedWithCode:
        return BuildResponse(0x9A2, {}, kStSessions); // TPM_RC_BAD_AUTH
      case Allocation::RefusedWithNo:
        return AllocateAnswer(0);
      case Allocation::Accepted:
        break;
      }
      for (auto& [algorithm, allocated] : banks_) {
        allocated = algorithm == pi::TPM_ALG_SHA256;
      }
      return AllocateAnswer(1);
    });
  }
  std::shared_ptr<sim::ScriptedEngine> engine = std::make_shared<sim::ScriptedEngine>();
  std::vector<std::vector<uint8_t>> allocations;

private:
  std::vector<std::pair<uint16_t, bool>> banks_;
};

TEST(BankSync, MaskIsTrimmedToTheSupportedBanks) {
  BankScript script({{pi::TPM_ALG_SHA1, true}, {pi::TPM_ALG_SHA256, true}});
  sim::BoardConfig config = Config(0x0F, {});
  config.tpm.engine = script.engine;
  sim::Board board(std::move(config));
  const sim::BootResult boot = board.Run().boots.at(0);
  EXPECT_FALSE(boot.ended_by_reset);
  EXPECT_TRUE(script.allocations.empty());
  EXPECT_EQ(boot.tokens.active_hash_mask, 0x03u);
}

TEST(BankSync, Sm3BankBesideAWantedBankIsDeallocated) {
  BankScript script({{pi::TPM_ALG_SHA256, true}, {pi::TPM_ALG_SM3_256, true}});
  sim::BoardConfig config = Config(0x12, {});
  config.tpm.engine = script.engine;
  sim::Board board(std::move(config));
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 2u);
  EXPECT_TRUE(run.boots[0].ended_by_reset);
  EXPECT_EQ(run.boots[0].tokens.registered_hash_bitmap, 0x02u);
  ASSERT_EQ(script.allocations.size(), 1u);
  // Every supported bank is listed: SHA-256 with all PCRs, SM3_256 with none.
  const std::vector<uint8_t>& allocate = script.allocations[0];
  const std::vector<uint8_t> sha256 = {0x00, 0x0B, 3, 0xFF, 0xFF, 0xFF};
  const std::vector<uint8_t> sm3 = {0x00, 0x12, 3, 0x00, 0x00, 0x00};
  EXPECT_NE(std::search(allocate.begin(), allocate.end(), sha256.begin(), sha256.end()),
            allocate.end());
  EXPECT_NE(std::search(allocate.begin(), allocate.end(), sm3.begin(), sm3.end()), allocate.end());
  EXPECT_FALSE(run.boots[1].ended_by_reset);
  EXPECT_EQ(run.boots[1].tokens.active_hash_mask, 0x12u);
}

// A TPM that refuses the allocation would refuse it after every reset: the boot goes on with the
// banks the TPM has, the refusal shows as the one TPM error status code, and the TPM stays usable.
class RefusedAllocation : public ::testing::TestWithParam<Allocation> {};

TEST_P(RefusedAllocation, IsReportedAndTheBootGoesOnWithoutReset) {
  BankScript script({{pi::TPM_ALG_SHA1, true}, {pi::TPM_ALG_SHA256, true}}, GetParam());
  sim::BoardConfig config = Config(0x02, {});
  config.tpm.engine = script.engine;
  sim::Board board(std::move(config));
  const sim::RunResult run = board.Run();

  ASSERT_EQ(run.boots.size(), 1u);
  const sim::BootResult& boot = run.boots[0];
  EXPECT_FALSE(boot.ended_by_reset);
  EXPECT_EQ(script.allocations.size(), 1u);
  ASSERT_EQ(boot.status_codes.size(), 1u);
  EXPECT_EQ(boot.status_codes[0].type, pi::TpmFailureCodeType);
  EXPECT_EQ(boot.status_codes[0].value, pi::TpmFailureCodeValue);
  EXPECT_TRUE(boot.GuidHobData(pi::guids::TpmFailureHob).empty());
  EXPECT_TRUE(boot.HasPpi(pi::guids::TpmStartedPpi));
  ASSERT_FALSE(boot.dispatches.empty());
  EXPECT_EQ(boot.dispatches[0].status, pi::EFI_SUCCESS);
  EXPECT_TRUE(boot.end_of_pei);
  // The mask keeps the wanted bank, which the TPM has; the end-of-PEI measurements go on.
  EXPECT_EQ(boot.tokens.active_hash_mask, 0x02u);
  EXPECT_GT(CountCommand(boot, kCcPcrExtend), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedAllocation,
                         ::testing::Values(Allocation::RefusedWithCode, Allocation::RefusedWithNo),
                         [](const auto& info) {
                           return info.param == Allocation::RefusedWithCode
                                      ? std::string("ErrorCode")
                                      : std::string("AllocationSuccessNo");
                         });

} // namespace
