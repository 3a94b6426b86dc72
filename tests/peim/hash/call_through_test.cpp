/*
 * Checks the thin functions that forward hashing to the crypto service, by looking at which table
 * positions they reach. For each of five banks the same four steps run, namely context size,
 * start, feed and finish, against a working table, a table with null members and a version that is
 * too old. In the last two cases each step must return zero and leave the digest buffer alone. The
 * remaining tests cover a fixed SM3 result, a null version member and the simulated service's own
 * detection of misuse.
 */
#include <array>
#include <cstring>

#include "peim/hash/crypto_services.h"
#include "sim/crypto/digest.h"
#include "tests/peim/hash/hash_fixture.h"

namespace {

namespace member = sim::crypto_member;

// The call-throughs of one bank, with the member positions they reach.
struct CallThroughCase {
  const char* name;
  PcrBankRow bank;
  // Table position of the bank's context-size member; start, feed and finish are expected at base
  // + 1, base + 3 and base + 4.
  unsigned base;
  TPM_ALG_ID algorithm;
};

const CallThroughCase kCases[] = {
    {"Sha1", kPcrBankSha1, member::kSha1, TPM_ALG_SHA1},
    {"Sha256", kPcrBankSha256, member::kSha256, TPM_ALG_SHA256},
    {"Sha384", kPcrBankSha384, member::kSha384, TPM_ALG_SHA384},
    {"Sha512", kPcrBankSha512, member::kSha512, TPM_ALG_SHA512},
    {"Sm3", kPcrBankSm3, member::kSm3, TPM_ALG_SM3_256},
};

// The four members that Run() reaches, so nulling them covers each of its steps.
const unsigned kOffsets[] = {member::kContextSize, member::kStart, member::kFeed, member::kFinish};

class CallThroughTest : public HashTest, public ::testing::WithParamInterface<CallThroughCase> {
protected:
  // Performs all four steps even when an earlier one fails, so a single run shows what each
  // returns. One result is appended per step, and the digest buffer comes back at its full 64
  // bytes.
  std::vector<uint8_t> Run(const std::vector<uint8_t>& data, std::vector<BOOLEAN>* results) {
    const CallThroughCase& c = GetParam();
    const UINT32 size = CryptoHashContextSize(c.bank);
    // Reduced to 0 or 1 so that the size can be compared alongside the BOOLEAN results.
    results->push_back(size != 0);
    // A size of 0 still gets one byte, which keeps data() a valid pointer for the steps that
    // follow.
    std::vector<uint8_t> context(size == 0 ? 1 : size);
    // 64 bytes hold the largest digest, SHA-512's. The fill shows whether a failed finish wrote
    // anything.
    std::vector<uint8_t> digest(64, 0xEE);
    results->push_back(CryptoHashStart(c.bank, context.data()));
    results->push_back(
        CryptoHashFeed(c.bank, context.data(), data.data(), static_cast<UINT32>(data.size())));
    results->push_back(CryptoHashFinish(c.bank, context.data(), digest.data()));
    return digest;
  }
};

TEST_P(CallThroughTest, ReachesItsMemberPositionsAndComputesTheDigest) {
  const CallThroughCase& c = GetParam();
  const std::vector<uint8_t> data = {'a', 'b', 'c'};
  std::vector<BOOLEAN> results;

  std::vector<uint8_t> digest = Run(data, &results);

  EXPECT_EQ(results, (std::vector<BOOLEAN>{1, 1, 1, 1}));
  const std::vector<uint8_t> expected = sim::ComputeDigest(c.algorithm, data);
  // Cuts the buffer to the algorithm's digest length before comparing; for SHA-1 that keeps 20 of
  // the 64 bytes.
  digest.resize(expected.size());
  EXPECT_EQ(digest, expected);
  std::vector<unsigned> members;
  for (const sim::CryptoCall& call : crypto.Calls()) {
    members.push_back(call.member);
  }
  // Member 0 is the version query, repeated before each step because the result is not kept
  // between calls.
  EXPECT_EQ(members,
            (std::vector<unsigned>{0, c.base, 0, c.base + 1, 0, c.base + 3, 0, c.base + 4}));
  EXPECT_TRUE(crypto.Faults().empty());
}

TEST_P(CallThroughTest, ANullSlotGivesTheDefaultAndCallsNothingElse) {
  const CallThroughCase& c = GetParam();
  for (unsigned offset : kOffsets) {
    crypto.NullMember(c.base + offset);
  }
  std::vector<BOOLEAN> results;

  const std::vector<uint8_t> digest = Run({1, 2, 3}, &results);

  EXPECT_EQ(results, (std::vector<BOOLEAN>{0, 0, 0, 0}));
  EXPECT_EQ(digest, std::vector<uint8_t>(64, 0xEE));
  // The version is still asked for, but the null member is noticed before it would be called.
  EXPECT_EQ(crypto.Calls().size(), crypto.CallCount(member::kVersion));
}

TEST_P(CallThroughTest, AVersionBelow17GivesTheDefaultAfterOnlyTheVersionCall) {
  crypto.SetVersion(16);
  std::vector<BOOLEAN> results;

  Run({1, 2, 3}, &results);

  EXPECT_EQ(results, (std::vector<BOOLEAN>{0, 0, 0, 0}));
  // One version query for each of the four steps, and nothing after it.
  EXPECT_EQ(crypto.Calls().size(), 4u);
  EXPECT_EQ(crypto.CallCount(member::kVersion), 4u);
}

INSTANTIATE_TEST_SUITE_P(Members, CallThroughTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using CallThroughDetailTest = HashTest;

// Compares with fixed bytes and not with sim::ComputeDigest, so a mistake shared by that helper
// and the simulated service would still show.
TEST_F(CallThroughDetailTest, Sm3OfAbcIsThePublishedTestVector) {
  const std::vector<uint8_t> expected = {0x66, 0xC7, 0xF0, 0xF4, 0x62, 0xEE, 0xED, 0xD9,
                                         0xD1, 0xF2, 0xD4, 0x6B, 0xDC, 0x10, 0xE4, 0xE2,
                                         0x41, 0x67, 0xC4, 0x87, 0x5C, 0xF2, 0xF7, 0xA2,
                                         0x29, 0x7D, 0xA0, 0x2B, 0x8F, 0x4B, 0xA8, 0xE0};
  std::vector<uint8_t> context(CryptoHashContextSize(kPcrBankSm3));
  std::array<uint8_t, 32> digest{};
  CryptoHashStart(kPcrBankSm3, context.data());
  CryptoHashFeed(kPcrBankSm3, context.data(), "abc", 3);
  CryptoHashFinish(kPcrBankSm3, context.data(), digest.data());
  EXPECT_EQ(std::vector<uint8_t>(digest.begin(), digest.end()), expected);
}

// Without a version member the version cannot be checked, so the service is treated as not there
// and no call is logged.
TEST_F(CallThroughDetailTest, ANullVersionSlotCountsAsAnAbsentService) {
  crypto.NullMember(member::kVersion);
  EXPECT_EQ(LocateCryptoServices(), nullptr);
  EXPECT_EQ(CryptoHashContextSize(kPcrBankSha256), 0u);
  EXPECT_TRUE(crypto.Calls().empty());
}

TEST_F(CallThroughDetailTest, TheSimulatedServiceReportsMisuse) {
  std::vector<uint8_t> context(CryptoHashContextSize(kPcrBankSha1));
  uint8_t digest[20];
  // The first of four misuses: feeding a context that was never started.
  EXPECT_EQ(CryptoHashFeed(kPcrBankSha1, context.data(), "x", 1), 0);
  ASSERT_EQ(CryptoHashStart(kPcrBankSha1, context.data()), 1);
  // Finishing a SHA-1 context as SHA-256 is refused, and the context remains usable, as the proper
  // finish on the next line shows.
  EXPECT_EQ(CryptoHashFinish(kPcrBankSha256, context.data(), digest), 0);
  EXPECT_EQ(CryptoHashFinish(kPcrBankSha1, context.data(), digest), 1);
  // A finished context cannot be finished again without a new start.
  EXPECT_EQ(CryptoHashFinish(kPcrBankSha1, context.data(), digest), 0);
  using Unlisted = void(EFIAPI*)();
  Unlisted member63 = nullptr;
  // Copies the pointer's bits so that the member can be called through a plain signature, whatever
  // type the table declares for it. The call is the fourth misuse, which makes up the count below.
  std::memcpy(&member63, &crypto.Table().Member63, sizeof(member63));
  member63();
  EXPECT_EQ(crypto.Faults().size(), 4u);
}

} // namespace
