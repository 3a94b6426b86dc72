/*
 * Runs the four hash instances against a simulated crypto service and compares the digest lists
 * they fill with digests from sim::ComputeDigest. HashWith is the common path: Init, three Updates
 * and Final on one context, with the list pre-filled so that untouched bytes can be recognised.
 * The parameterized tests repeat the same checks per algorithm, while the others pick one
 * algorithm and take something away: a service member, the pool, a recent enough version or the
 * whole service. The calls recorded by the fixture's crypto object show which members were reached
 * and in what order.
 */
#include <cstring>
#include <numeric>

#include "peim/hash/crypto_services.h"
#include "sim/crypto/digest.h"
#include "tests/peim/hash/hash_fixture.h"

namespace {

namespace member = sim::crypto_member;

struct InstanceCase {
  const HashInstanceDescriptor* instance;
  TPM_ALG_ID algorithm;
  unsigned digest_size;
  // Adding kStart, kFeed or kFinish to it reaches the algorithm's other members.
  unsigned base; // position of the ContextSize member
};

const InstanceCase kInstanceCases[] = {
    {&Sha1Instance, TPM_ALG_SHA1, 20, member::kSha1},
    {&Sha256Instance, TPM_ALG_SHA256, 32, member::kSha256},
    {&Sha384Instance, TPM_ALG_SHA384, 48, member::kSha384},
    {&Sha512Instance, TPM_ALG_SHA512, 64, member::kSha512},
};

// Bytes count up from 7 and wrap past 255, so byte 249 is 0. The two halves HashWith makes of 1001
// bytes therefore differ, and feeding one twice or in the wrong order would change the digest.
std::vector<uint8_t> TestData(size_t size) {
  std::vector<uint8_t> data(size);
  std::iota(data.begin(), data.end(), uint8_t{7});
  return data;
}

// Sets each byte of the structure, unused entries included, so a later comparison can tell what
// Final wrote from what it left alone.
TPML_DIGEST_VALUES FilledList(uint8_t fill) {
  TPML_DIGEST_VALUES list;
  std::memset(&list, fill, sizeof(list));
  return list;
}

// Init, two Updates and Final, as the multi-bank hash drives an instance.
TPML_DIGEST_VALUES HashWith(const HashInstanceDescriptor& instance,
                            const std::vector<uint8_t>& data) {
  UINTN context = 0;
  EXPECT_EQ(instance.Init(&context), EFI_SUCCESS);
  // An odd size splits unevenly: 1001 bytes become 500 and 501, so the second Update starts at an
  // odd boundary of neither hash block size.
  const size_t half = data.size() / 2;
  EXPECT_EQ(instance.Update(context, data.data(), static_cast<UINT32>(half)), EFI_SUCCESS);
  EXPECT_EQ(instance.Update(context, data.data() + half, static_cast<UINT32>(data.size() - half)),
            EFI_SUCCESS);
  // An empty Update must leave the digest as it is. It still reaches the service, which is why
  // tests that count feeds expect three.
  EXPECT_EQ(instance.Update(context, nullptr, 0), EFI_SUCCESS);
  TPML_DIGEST_VALUES list = FilledList(0xCC);
  EXPECT_EQ(instance.Final(context, &list), EFI_SUCCESS);
  return list;
}

// Reads the first entry only, which is enough because a single instance writes a list of one
// digest.
std::vector<uint8_t> DigestBytes(const TPML_DIGEST_VALUES& list, size_t size) {
  return {list.digests[0].digest, list.digests[0].digest + size};
}

class InstanceTest : public HashTest, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(InstanceTest, DigestEqualsOpenSslsForRealData) {
  const InstanceCase& c = GetParam();
  // 1001 is no multiple of the 64-byte or 128-byte blocks of these hashes, so several full blocks
  // and a partial last one are covered.
  const std::vector<uint8_t> data = TestData(1001);

  const TPML_DIGEST_VALUES list = HashWith(*c.instance, data);

  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.digests[0].hashAlg, c.algorithm);
  EXPECT_EQ(DigestBytes(list, c.digest_size), sim::ComputeDigest(c.algorithm, data));
  EXPECT_TRUE(crypto.Faults().empty());
}

TEST_P(InstanceTest, InitLocatesTheServiceBeforeEachMemberAndAllocatesTheStatedSize) {
  const InstanceCase& c = GetParam();
  std::vector<UINTN> pool_sizes;
  // The hook serves as a recorder here: returning false lets the allocation go ahead.
  foundation.SetPoolFault([&](size_t, UINTN size) {
    pool_sizes.push_back(size);
    return false;
  });
  UINTN context = 0;

  ASSERT_EQ(c.instance->Init(&context), EFI_SUCCESS);

  // Init asks for the version ahead of both members it uses, giving version, ContextSize, version,
  // Start. Start has to receive the very handle that Init returned.
  const auto& calls = crypto.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].member, member::kVersion);
  EXPECT_EQ(calls[1].member, c.base + member::kContextSize);
  EXPECT_EQ(calls[2].member, member::kVersion);
  EXPECT_EQ(calls[3].member, c.base + member::kStart);
  EXPECT_EQ(calls[3].context, reinterpret_cast<void*>(context));
  EXPECT_EQ(pool_sizes, std::vector<UINTN>{sim::CryptoServices::kContextSize});
}

TEST_P(InstanceTest, FinalWritesCountIdAndDigestSizeBytesOnly) {
  const InstanceCase& c = GetParam();
  const std::vector<uint8_t> data = TestData(64);

  const TPML_DIGEST_VALUES list = HashWith(*c.instance, data);

  // Starting from the same 0xCC fill makes the comparison cover the whole structure, so a byte
  // written past the digest or into another entry fails the test.
  TPML_DIGEST_VALUES expected = FilledList(0xCC);
  expected.count = 1;
  expected.digests[0].hashAlg = c.algorithm;
  const std::vector<uint8_t> digest = sim::ComputeDigest(c.algorithm, data);
  std::memcpy(expected.digests[0].digest, digest.data(), digest.size());
  EXPECT_EQ(HashTest::Bytes(&list, sizeof(list)), HashTest::Bytes(&expected, sizeof(expected)));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, InstanceTest, ::testing::ValuesIn(kInstanceCases),
                         [](const auto& info) {
                           // The numeric id keeps the name alphanumeric, as test names must be:
                           // SHA-384, id 0x000C, becomes Alg12.
                           return "Alg" + std::to_string(info.param.algorithm);
                         });

using InstanceDetailTest = HashTest;

TEST_F(InstanceDetailTest, Sha384FinalLeavesTheRestOfTheListUntouched) {
  const TPML_DIGEST_VALUES list = HashWith(Sha384Instance, TestData(3));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&list);

  EXPECT_EQ(list.count, 1u);
  // The id 0x000C follows the 4-byte count directly, low byte first.
  EXPECT_EQ(bytes[4], 0x0C);
  EXPECT_EQ(bytes[5], 0x00);
  // The first byte Final must not touch is 4 + 2 + 48 = 54, after count, id and digest.
  for (size_t i = 4 + 2 + 48; i < sizeof(list); ++i) {
    ASSERT_EQ(bytes[i], 0xCC) << "byte " << i;
  }
}

TEST_F(InstanceDetailTest, UpdateHandsLengthZeroAndANullAddressOnUnchanged) {
  UINTN context = 0;
  ASSERT_EQ(Sha1Instance.Init(&context), EFI_SUCCESS);
  // Drops the calls made by Init so that only those of the Update remain.
  crypto.ClearCalls();

  EXPECT_EQ(Sha1Instance.Update(context, nullptr, 0), EFI_SUCCESS);

  ASSERT_EQ(crypto.CallCount(member::kSha1 + member::kFeed), 1u);
  const sim::CryptoCall& feed = crypto.Calls().back();
  EXPECT_EQ(feed.context, reinterpret_cast<void*>(context));
  EXPECT_EQ(feed.data, nullptr);
  EXPECT_EQ(feed.length, 0u);
}

// A missing ContextSize member counts as size 0. The pool is still asked for 0 bytes, and the
// non-zero handle that results goes to Start as usual.
TEST_F(InstanceDetailTest, ANullContextSizeSlotGivesAnEmptyContextThatStartStillReceives) {
  crypto.NullMember(member::kSha512 + member::kContextSize);
  std::vector<UINTN> pool_sizes;
  foundation.SetPoolFault([&](size_t, UINTN size) {
    pool_sizes.push_back(size);
    return false;
  });
  UINTN context = 0;

  EXPECT_EQ(Sha512Instance.Init(&context), EFI_SUCCESS);

  EXPECT_EQ(pool_sizes, std::vector<UINTN>{0});
  EXPECT_NE(context, 0u);
  EXPECT_EQ(crypto.CallCount(member::kSha512 + member::kContextSize), 0u);
  ASSERT_EQ(crypto.CallCount(member::kSha512 + member::kStart), 1u);
  EXPECT_EQ(crypto.Calls().back().context, reinterpret_cast<void*>(context));
}

TEST_F(InstanceDetailTest, ANullFinishSlotGivesTheZeroDigestAndDisablesOnlyThatMember) {
  crypto.NullMember(member::kSha256 + member::kFinish);

  const TPML_DIGEST_VALUES list = HashWith(Sha256Instance, TestData(10));

  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.digests[0].hashAlg, TPM_ALG_SHA256);
  // The list was filled with 0xCC before Final, so these zeros were written by Final and are not
  // leftovers.
  EXPECT_EQ(DigestBytes(list, 32), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(crypto.CallCount(member::kSha256 + member::kStart), 1u);
  EXPECT_EQ(crypto.CallCount(member::kSha256 + member::kFeed), 3u);
}

TEST_F(InstanceDetailTest, AContextThatCannotBeAllocatedFailsInitWithoutStartOrHandle) {
  foundation.SetPoolFault([](size_t, UINTN) { return true; });
  // A marker value: Init must leave the caller's handle alone when it fails.
  UINTN context = 0x5A5A;

  EXPECT_EQ(Sha256Instance.Init(&context), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(context, 0x5A5Au);
  EXPECT_EQ(crypto.CallCount(member::kSha256 + member::kStart), 0u);
}

struct VersionCase {
  bool installed;
  uint32_t version;
  bool used;
};

class CryptoVersionTest : public HashTest, public ::testing::WithParamInterface<VersionCase> {
protected:
  CryptoVersionTest()
      : HashTest({.installed = GetParam().installed, .version = GetParam().version}) {}
};

TEST_P(CryptoVersionTest, ServiceIsUsedFromVersion17AndOtherwiseGivesTheZeroDigest) {
  const VersionCase& c = GetParam();
  const std::vector<uint8_t> data = TestData(100);

  const TPML_DIGEST_VALUES list = HashWith(Sha1Instance, data);

  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(list.digests[0].hashAlg, TPM_ALG_SHA1);
  const std::vector<uint8_t> expected =
      c.used ? sim::ComputeDigest(TPM_ALG_SHA1, data) : std::vector<uint8_t>(20, 0);
  EXPECT_EQ(DigestBytes(list, 20), expected);
  // Taken before LocateCryptoServices is called below, because that lookup depends on the version
  // too and could add to the count.
  const size_t version_calls = crypto.CallCount(member::kVersion);
  // The six are ContextSize, Start, three feeds and Finish. Each use looks the service up afresh,
  // so an installed service sees six version queries even when its version is too low and no other
  // member is called.
  EXPECT_EQ(crypto.Calls().size() - version_calls, c.used ? 6u : 0u);
  EXPECT_EQ(version_calls, c.installed ? 6u : 0u);
  EXPECT_EQ(static_cast<const void*>(LocateCryptoServices()),
            c.used ? static_cast<const void*>(&crypto.Table()) : nullptr);
}

// 16 and 17 sit on both sides of the limit. 0xFFFFFFFF must count as a high version, which a
// signed comparison would get wrong, and the last case has a sufficient version but no service
// installed.
INSTANTIATE_TEST_SUITE_P(Versions, CryptoVersionTest,
                         ::testing::Values(VersionCase{true, 16, false},
                                           VersionCase{true, 17, true},
                                           VersionCase{true, 0xFFFFFFFF, true},
                                           VersionCase{true, 0, false},
                                           VersionCase{false, 18, false}));

using NoCryptoInstanceTest = NoCryptoTest;

TEST_F(NoCryptoInstanceTest, InitSucceedsWithAnEmptyContextEvenWhenPoolIsExhausted) {
  foundation.SetPoolFault([](size_t, UINTN) { return true; });
  UINTN context = 0x5A5A;

  EXPECT_EQ(Sha384Instance.Init(&context), EFI_SUCCESS);

  // Without a service the handle is 0, unlike the case of a null ContextSize member, where a
  // context is allocated. Final has to accept that 0 and still write count and a zero digest.
  EXPECT_EQ(context, 0u);
  TPML_DIGEST_VALUES list = FilledList(0xCC);
  EXPECT_EQ(Sha384Instance.Final(context, &list), EFI_SUCCESS);
  EXPECT_EQ(list.count, 1u);
  EXPECT_EQ(DigestBytes(list, 48), std::vector<uint8_t>(48, 0));
}

TEST_F(NoCryptoInstanceTest, TheFirstCallAfterInstallationUsesTheService) {
  // This failed lookup must not be remembered, or the service installed next would stay unnoticed.
  EXPECT_EQ(LocateCryptoServices(), nullptr);
  crypto.Install();
  EXPECT_EQ(static_cast<const void*>(LocateCryptoServices()), &crypto.Table());
}

} // namespace
