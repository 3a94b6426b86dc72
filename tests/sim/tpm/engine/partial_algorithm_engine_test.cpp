// A TPM implementing only some hash algorithms, over libtpms: its capabilities list only those,
// it refuses to allocate another, and what it implements passes through unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pi/tpm_algorithms.h"
#include "sim/tpm/engine/engine_commands.h"
#include "sim/tpm/engine/libtpms_engine.h"
#include "sim/tpm/engine/partial_algorithm_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"

namespace {

using namespace sim;
using namespace sim::tpm2;

class PartialAlgorithms : public ::testing::Test {
protected:
  PartialAlgorithms() {
    // The banks are set on libtpms itself, beneath the restriction. SHA-384 stays implemented but
    // unallocated, which lets the tests tell the two apart.
    ConfigurePcrBanks(*libtpms, std::vector<uint16_t>{pi::TPM_ALG_SHA256});
    SendStartup(tpm, kSuClear);
  }

  // TPM2_GetCapability(TPM_CAP_ALGS): the algorithm ids listed.
  std::vector<uint16_t> ListedAlgorithms() {
    const std::vector<uint8_t> response =
        tpm.Execute(0, Writer(kStNoSessions, kCcGetCapability).U32(0).U32(0).U32(128).Finish());
    EXPECT_EQ(CodeField(response), kRcSuccess);
    Reader in(response, kHeaderSize);
    // Skips the moreData flag; the capability that follows must echo the 0 asked for.
    in.U8();
    EXPECT_EQ(in.U32(), 0u);
    std::vector<uint16_t> ids;
    // Each entry is a 2-byte id and 4 bytes of attributes. The attributes have to be read even
    // though they are dropped, or the next id would be taken from the wrong place.
    for (uint32_t count = in.U32(); count > 0; --count) {
      ids.push_back(in.U16());
      in.U32();
    }
    return ids;
  }

  // Asks for one bank with a 3-byte selection, all bits set, which is PCRs 0 to 23. Only the
  // response code is returned.
  uint32_t Allocate(uint16_t algorithm) {
    Writer allocate(kStSessions, kCcPcrAllocate);
    allocate.U32(kRhPlatform).EmptyPasswordAuthorization().U32(1).U16(algorithm).U8(3);
    allocate.U8(0xFF).U8(0xFF).U8(0xFF);
    return CodeField(tpm.Execute(0, allocate.Finish()));
  }

  // Must be declared before tpm, whose initializer uses it. Keeping it as a member lets tests
  // compare the full TPM with the restricted view.
  std::shared_ptr<LibtpmsEngine> libtpms = std::make_shared<LibtpmsEngine>();
  PartialAlgorithmEngine tpm{libtpms, {pi::TPM_ALG_SHA256, pi::TPM_ALG_SHA384}};
};

TEST_F(PartialAlgorithms, PcrCapabilityListsOnlyTheImplementedBanksWithTheirAllocation) {
  const std::vector<PcrBank> banks = ReadPcrBanks(tpm);
  // SHA-384 is listed although it has no PCRs allocated; AllocatedBanks then narrows the list to
  // SHA-256.
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_EQ(banks[0].algorithm, pi::TPM_ALG_SHA256);
  EXPECT_EQ(banks[1].algorithm, pi::TPM_ALG_SHA384);
  EXPECT_EQ(AllocatedBanks(tpm), std::vector<uint16_t>{pi::TPM_ALG_SHA256});
  // libtpms itself still has the SHA-1 bank, unallocated.
  bool sha1 = false;
  for (const PcrBank& bank : ReadPcrBanks(*libtpms)) {
    sha1 = sha1 || bank.algorithm == pi::TPM_ALG_SHA1;
  }
  EXPECT_TRUE(sha1);
  EXPECT_EQ(AllocatedBanks(*libtpms), std::vector<uint16_t>{pi::TPM_ALG_SHA256});
}

TEST_F(PartialAlgorithms, AlgorithmCapabilityLeavesOutOnlyTheMissingHashAlgorithms) {
  const std::vector<uint16_t> ids = ListedAlgorithms();
  const auto listed = [&](uint16_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  EXPECT_TRUE(listed(pi::TPM_ALG_SHA256));
  EXPECT_TRUE(listed(pi::TPM_ALG_SHA384));
  EXPECT_FALSE(listed(pi::TPM_ALG_SHA1));
  EXPECT_FALSE(listed(pi::TPM_ALG_SHA512));
  // An algorithm that is not a hash stays listed, although it is not in the set given to the
  // engine.
  EXPECT_TRUE(listed(pi::TPM_ALG_RSA));
}

TEST_F(PartialAlgorithms, AllocatingAnAlgorithmItLacksIsRefusedAndOneItHasIsTaken) {
  // libtpms does have a SHA-1 bank, so the refusal comes from the restricting engine.
  EXPECT_EQ(Allocate(pi::TPM_ALG_SHA1), kRcHashFirstParameter);
  EXPECT_EQ(Allocate(pi::TPM_ALG_SHA384), kRcSuccess);
}

} // namespace
