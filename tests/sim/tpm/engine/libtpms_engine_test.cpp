// LibtpmsEngine: start-up and reset of the in-process TPM, locality, NV kept in memory across
// power cycles and engines, and the helpers that configure and read PCR banks.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/common/pcr_extend_chain.h"

namespace {

using namespace sim;
using namespace sim::tpm2;

constexpr uint32_t kRcLocality = 0x907;

// TPM2_PCR_Extend with a list of one digest. The digest is sent without a length, as the TPM
// derives it from the algorithm, so the caller must pass the exact size: 20 bytes for SHA-1, 32
// for SHA-256.
std::vector<uint8_t> ExtendCommand(uint32_t pcr, uint16_t algorithm,
                                   const std::vector<uint8_t>& digest) {
  return Writer(kStSessions, kCcPcrExtend)
      .U32(pcr)
      .EmptyPasswordAuthorization()
      .U32(1)
      .U16(algorithm)
      .Bytes(digest)
      .Finish();
}

// Serves as a probe of whether the TPM has been started: callers look only at the response code,
// not at the banks listed.
std::vector<uint8_t> CapabilityCommand() {
  return Writer(kStNoSessions, kCcGetCapability).U32(kCapPcrs).U32(0).U32(1).Finish();
}

class LibtpmsEngineTest : public ::testing::Test {
protected:
  LibtpmsEngine engine;
};

TEST_F(LibtpmsEngineTest, AnswersInitializeBeforeAndAfterStartup) {
  EXPECT_EQ(CodeField(engine.Execute(0, CapabilityCommand())), kRcInitialize);
  EXPECT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
  // The same code has two causes: before Startup other commands are refused with it, and after
  // Startup a second Startup is.
  EXPECT_EQ(SendStartup(engine, kSuClear), kRcInitialize);
  EXPECT_EQ(CodeField(engine.Execute(0, CapabilityCommand())), kRcSuccess);
}

TEST_F(LibtpmsEngineTest, FreshTpmHasTheFourShaBanksAllocated) {
  ASSERT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
  EXPECT_EQ(AllocatedBanks(engine),
            (std::vector<uint16_t>{pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384,
                                   pi::TPM_ALG_SHA512}));
}

TEST_F(LibtpmsEngineTest, TpmSeesTheLocalityOfEachCommand) {
  // Written out by hand because SendStartup is given no locality, and this test needs Startup to
  // arrive from locality 3.
  ASSERT_EQ(CodeField(engine.Execute(3, Writer(kStNoSessions, kCcStartup).U16(kSuClear).Finish())),
            kRcSuccess);
  // Started from locality 3, PCR 0 starts at 00..03.
  std::vector<uint8_t> expected_pcr0(32, 0);
  expected_pcr0.back() = 3;
  EXPECT_EQ(ReadPcr(engine, pi::TPM_ALG_SHA256, 0), expected_pcr0);
  // PCR 20 takes extends from locality 1 but not from locality 0.
  const std::vector<uint8_t> digest(20, 0x5A);
  EXPECT_EQ(CodeField(engine.Execute(0, ExtendCommand(20, pi::TPM_ALG_SHA1, digest))), kRcLocality);
  EXPECT_EQ(CodeField(engine.Execute(1, ExtendCommand(20, pi::TPM_ALG_SHA1, digest))), kRcSuccess);
}

TEST_F(LibtpmsEngineTest, PcrReadGivesTheExtendChainAndPowerCycleResetsIt) {
  ASSERT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
  const std::vector<uint8_t> first(32, 0x11);
  const std::vector<uint8_t> second(32, 0x22);
  ASSERT_EQ(CodeField(engine.Execute(0, ExtendCommand(16, pi::TPM_ALG_SHA256, first))), kRcSuccess);
  ASSERT_EQ(CodeField(engine.Execute(0, ExtendCommand(16, pi::TPM_ALG_SHA256, second))),
            kRcSuccess);
  // The value is SHA-256 over the previous value followed by the digest, applied twice from 32
  // zero bytes, so the order of the two digests matters.
  EXPECT_EQ(ReadPcr(engine, pi::TPM_ALG_SHA256, 16),
            test::ExtendChain(pi::TPM_ALG_SHA256, {first, second}));

  // Takes the TPM back to the state before Startup, so commands are refused again until the next
  // one. That Startup is a clear one, which puts PCR 16 back to zeros.
  engine.PowerCycle();
  EXPECT_EQ(CodeField(engine.Execute(0, CapabilityCommand())), kRcInitialize);
  ASSERT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
  EXPECT_EQ(ReadPcr(engine, pi::TPM_ALG_SHA256, 16), std::vector<uint8_t>(32, 0));
}

TEST_F(LibtpmsEngineTest, PcrReadOfAnUnallocatedBankGivesNothing) {
  const uint16_t sha256_only[] = {pi::TPM_ALG_SHA256};
  // Has to come before Startup: it leaves the TPM as at power-on, and the new allocation is what
  // the following Startup brings up.
  ConfigurePcrBanks(engine, sha256_only);
  ASSERT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
  // An unallocated bank gives an empty optional, which callers can tell from a PCR that is
  // allocated and still zero.
  EXPECT_FALSE(ReadPcr(engine, pi::TPM_ALG_SHA1, 0).has_value());
  EXPECT_TRUE(ReadPcr(engine, pi::TPM_ALG_SHA256, 0).has_value());
}

TEST_F(LibtpmsEngineTest, RefusesABankTheTpmDoesNotImplement) {
  const uint16_t sm3[] = {pi::TPM_ALG_SM3_256};
  EXPECT_THROW(ConfigurePcrBanks(engine, sm3), std::invalid_argument);
}

TEST_F(LibtpmsEngineTest, AllowsOneEngineAtATime) {
  // The fixture's engine is alive at this point. The failed construction must not disturb it,
  // which the Startup after it shows.
  EXPECT_THROW(LibtpmsEngine second, std::logic_error);
  EXPECT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
}

// Does not use the fixture above: each case creates its own engine, and a second one alive at the
// same time would throw.
class ConfiguredBanks : public ::testing::TestWithParam<std::vector<uint16_t>> {};

TEST_P(ConfiguredBanks, AreExactlyTheAllocatedBanksAcrossPowerCycles) {
  LibtpmsEngine engine;
  ConfigurePcrBanks(engine, GetParam());
  EXPECT_EQ(CodeField(engine.Execute(0, CapabilityCommand())), kRcInitialize)
      << "left as at power-on";
  ASSERT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
  // Compared as ordered vectors, so the parameters have to list their banks in the order the TPM
  // reports them: SHA-1, SHA-256, SHA-384, SHA-512.
  EXPECT_EQ(AllocatedBanks(engine), GetParam());

  engine.PowerCycle();
  ASSERT_EQ(SendStartup(engine, kSuClear), kRcSuccess);
  EXPECT_EQ(AllocatedBanks(engine), GetParam()) << "NV kept over the power cycle";
}

INSTANTIATE_TEST_SUITE_P(
    Banks, ConfiguredBanks,
    ::testing::Values(std::vector<uint16_t>{pi::TPM_ALG_SHA256},
                      std::vector<uint16_t>{pi::TPM_ALG_SHA1},
                      std::vector<uint16_t>{pi::TPM_ALG_SHA1, pi::TPM_ALG_SHA384},
                      std::vector<uint16_t>{pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384,
                                            pi::TPM_ALG_SHA512}));

// The inner scopes destroy each engine before the next is created, since only one may exist. The
// NV state is taken out while its engine lives and outlasts it in nv. The fresh engine between
// them has four banks, so the single SHA-384 bank at the end can come only from the NV passed in.
TEST(LibtpmsEngineLifetime, NextEngineStartsFreshOrFromGivenNv) {
  LibtpmsEngine::NvState nv;
  {
    LibtpmsEngine engine;
    const uint16_t sha384_only[] = {pi::TPM_ALG_SHA384};
    ConfigurePcrBanks(engine, sha384_only);
    nv = engine.Nv();
  }
  {
    LibtpmsEngine fresh;
    ASSERT_EQ(SendStartup(fresh, kSuClear), kRcSuccess);
    EXPECT_EQ(AllocatedBanks(fresh).size(), 4u);
  }
  LibtpmsEngine restored(nv);
  ASSERT_EQ(SendStartup(restored, kSuClear), kRcSuccess);
  EXPECT_EQ(AllocatedBanks(restored), std::vector<uint16_t>{pi::TPM_ALG_SHA384});
}

} // namespace
