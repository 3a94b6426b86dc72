/*
 * Checks hashing one buffer for several PCR banks at once, either in one call or as start, update
 * and finish. The registered instances sit in a HOB record and the active mask picks among them,
 * so tests register all four banks first and narrow the mask afterwards. The resulting digest list
 * is compared byte for byte with digests computed separately. The simulated crypto service records
 * its calls, pool faults make chosen allocations fail, and a read of the TPM interface token
 * stands for a sent extend.
 */
#include <cstring>
#include <memory>
#include <numeric>

#include "pi/config_tokens.h"
#include "sim/crypto/digest.h"
#include "tests/peim/hash/hash_fixture.h"

namespace {

namespace member = sim::crypto_member;

// Bytes count up from 3 and wrap, so index 253 holds 0. Neighbouring bytes differ, which makes a
// skipped or repeated byte change the digest.
std::vector<uint8_t> TestData(size_t size) {
  std::vector<uint8_t> data(size);
  std::iota(data.begin(), data.end(), uint8_t{3});
  return data;
}

// On the heap at its exact size, so that the sanitizer sees a write past the five entries.
std::unique_ptr<TPML_DIGEST_VALUES> FilledList(uint8_t fill) {
  auto list = std::make_unique<TPML_DIGEST_VALUES>();
  // A nonzero fill tells bytes that were cleared from bytes that were never touched.
  std::memset(list.get(), fill, sizeof(*list));
  return list;
}

// The list BankHashFinishAndExtend builds: cleared, then one entry per algorithm with its digest.
TPML_DIGEST_VALUES ExpectedList(const std::vector<TPM_ALG_ID>& algorithms,
                                const std::vector<uint8_t>& data, bool zero_digests = false) {
  TPML_DIGEST_VALUES list;
  // Clears the whole object, not just the count, because lists are compared as raw bytes, unused
  // entries included.
  std::memset(&list, 0, sizeof(list));
  for (TPM_ALG_ID algorithm : algorithms) {
    // The old count is the index and the increment makes room for the next entry, so the list must
    // not be given more algorithms than it has entries.
    TPMT_HA& entry = list.digests[list.count++];
    entry.hashAlg = algorithm;
    if (!zero_digests) {
      const std::vector<uint8_t> digest = sim::ComputeDigest(algorithm, data);
      // A digest may be shorter than its field: SHA-1 fills 20 bytes and the rest stays zero from
      // the memset.
      std::memcpy(entry.digest, digest.data(), digest.size());
    }
  }
  return list;
}

class BankHashTest : public HashTest {
protected:
  // Passes the options on so that a derived fixture can start with a different crypto service,
  // such as an older version.
  explicit BankHashTest(sim::CryptoOptions options = {}) : HashTest(options) {}

  // All four registered under ActiveHashMask 0, then the four banks made active.
  void RegisterAll() {
    RunRegistration();
    ASSERT_EQ(OwnRecord()->InstanceCount, 4u);
    SetActiveMask(0x0F);
    // Registration makes crypto calls and token reads of its own, which must not count towards
    // what a test observes.
    crypto.ClearCalls();
    config.ClearAccesses();
  }

  // Every TPM command starts with routing by the interface type: its read marks an extend.
  bool ExtendSent() const {
    for (const sim::TokenAccess& access : config.Accesses()) {
      // Matches the store as well as the token number, so an access to the same number in another
      // store is not taken for an extend.
      if (access.store == sim::TokenStore::SecurityPcd &&
          access.token == pi::tokens::TpmInterfaceType.Number) {
        return true;
      }
    }
    return false;
  }

  // Fails the pool allocation with the given index counted from now.
  void FailAllocation(size_t failing) {
    // Restarting the count makes index 0 the next allocation. With 2, the first two succeed, the
    // third fails and later ones succeed again, since the count has moved past the index.
    pool_calls_ = 0;
    foundation.SetPoolFault([this, failing](size_t, UINTN) { return pool_calls_++ == failing; });
  }

  // This overload hides the base class's Bytes, so the call has to be qualified.
  static std::vector<uint8_t> Bytes(const TPML_DIGEST_VALUES& list) {
    return HashTest::Bytes(&list, sizeof(list));
  }

private:
  size_t pool_calls_ = 0;
};

// The algorithms are listed in registration order, which is the order expected in the digest list.
struct MaskCase {
  uint32_t active_mask;
  std::vector<TPM_ALG_ID> algorithms;
};

class ActiveBanksTest : public BankHashTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(ActiveBanksTest, TheListHoldsTheActiveBanksInRegistrationOrderAndIsExtended) {
  RegisterAll();
  // Narrows the mask after all four banks are registered, so a missing entry is due to the mask
  // and not to a missing instance.
  SetActiveMask(GetParam().active_mask);
  const std::vector<uint8_t> data = TestData(777);
  auto list = FilledList(0xCC);

  BankHashAndExtend(0, data.data(), static_cast<UINT32>(data.size()), list.get());

  EXPECT_EQ(Bytes(*list), Bytes(ExpectedList(GetParam().algorithms, data)));
  EXPECT_TRUE(ExtendSent());
  EXPECT_TRUE(crypto.Faults().empty());
}

// Mask 0x06 is 0x02 plus 0x04 and selects SHA-256 and SHA-384. 0x10 names a bank with no
// registered instance, and 0x00 names none; both give a cleared list with count 0, and the extend
// is still sent.
INSTANTIATE_TEST_SUITE_P(Masks, ActiveBanksTest,
                         ::testing::Values(MaskCase{0x0F,
                                                    {TPM_ALG_SHA1, TPM_ALG_SHA256, TPM_ALG_SHA384,
                                                     TPM_ALG_SHA512}},
                                           MaskCase{0x01, {TPM_ALG_SHA1}},
                                           MaskCase{0x06, {TPM_ALG_SHA256, TPM_ALG_SHA384}},
                                           MaskCase{0x10, {}}, MaskCase{0x00, {}}));

TEST_F(BankHashTest, EveryEntryPoint_WithoutRegisteredInstances_IsUnsupportedAndCallsNothing) {
  ASSERT_EQ(InitHashRegistry(), EFI_SUCCESS);
  crypto.ClearCalls();
  config.ClearAccesses();
  auto list = FilledList(0xCC);
  const std::vector<uint8_t> untouched = Bytes(*list);
  // Real storage behind the handle, so that EFI_UNSUPPORTED comes from the empty record and not
  // from a null handle. BankHashStart must also leave the handle as it was.
  UINTN slots[4] = {};
  BankHashHandle handle = slots;

  EXPECT_EQ(BankHashAndExtend(0, "x", 1, list.get()), EFI_UNSUPPORTED);
  EXPECT_EQ(BankHashStart(&handle), EFI_UNSUPPORTED);
  EXPECT_EQ(BankHashUpdate(slots, "x", 1), EFI_UNSUPPORTED);
  EXPECT_EQ(BankHashFinishAndExtend(slots, 0, list.get()), EFI_UNSUPPORTED);

  EXPECT_EQ(handle, slots);
  EXPECT_EQ(Bytes(*list), untouched);
  EXPECT_TRUE(crypto.Calls().empty());
  EXPECT_FALSE(ExtendSent());
}

TEST_F(BankHashTest, UpdatesAddUpAndEveryHashEndsWithAnEmptyFeedBeforeFinish) {
  RegisterAll();
  SetActiveMask(kBankSha256);
  const std::vector<uint8_t> data = TestData(100);
  BankHashHandle handle = nullptr;
  auto list = FilledList(0xCC);

  ASSERT_EQ(BankHashStart(&handle), EFI_SUCCESS);
  ASSERT_NE(handle, nullptr);
  // Feeding 40 and then 60 bytes must give the same digest as the 100 bytes in one piece.
  EXPECT_EQ(BankHashUpdate(handle, data.data(), 40), EFI_SUCCESS);
  EXPECT_EQ(BankHashUpdate(handle, data.data() + 40, 60), EFI_SUCCESS);
  BankHashFinishAndExtend(handle, 7, list.get());

  EXPECT_EQ(Bytes(*list), Bytes(ExpectedList({TPM_ALG_SHA256}, data)));
  const auto& calls = crypto.Calls();
  ASSERT_GE(calls.size(), 4u);
  // A version query precedes each crypto call, so the log ends with feed, version, finish, and the
  // last feed is third from the end.
  const sim::CryptoCall& last_feed = calls[calls.size() - 3];
  EXPECT_EQ(last_feed.member, member::kSha256 + member::kFeed);
  EXPECT_EQ(last_feed.data, nullptr);
  EXPECT_EQ(last_feed.length, 0u);
  EXPECT_EQ(calls.back().member, member::kSha256 + member::kFinish);
}

TEST_F(BankHashTest, AHandleArrayThatCannotBeAllocatedFailsBeforeAnyInstanceOrExtend) {
  RegisterAll();
  // Index 0 is the handle array, the first allocation of a hash, so the failure comes before any
  // context exists.
  FailAllocation(0);
  auto list = FilledList(0xCC);
  const std::vector<uint8_t> untouched = Bytes(*list);

  EXPECT_EQ(BankHashAndExtend(0, "data", 4, list.get()), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(Bytes(*list), untouched);
  EXPECT_TRUE(crypto.Calls().empty());
  EXPECT_FALSE(ExtendSent());
}

TEST_F(BankHashTest, AContextThatCannotBeAllocatedFailsWithoutFeedFinishOrExtend) {
  RegisterAll();
  FailAllocation(2); // the handle array, SHA-1's context, then SHA-256's context
  auto list = FilledList(0xCC);
  const std::vector<uint8_t> untouched = Bytes(*list);
  BankHashHandle handle = nullptr;

  EXPECT_EQ(BankHashStart(&handle), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(handle, nullptr);
  // Armed again because the first attempt used up the count; without this the second attempt would
  // find no failing allocation.
  FailAllocation(2);
  EXPECT_EQ(BankHashAndExtend(0, "data", 4, list.get()), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(Bytes(*list), untouched);
  // SHA-1 is included although its context was allocated: one bank's failure abandons the hash for
  // all of them.
  for (unsigned base : {member::kSha1, member::kSha256, member::kSha384, member::kSha512}) {
    EXPECT_EQ(crypto.CallCount(base + member::kFeed), 0u) << base;
    EXPECT_EQ(crypto.CallCount(base + member::kFinish), 0u) << base;
  }
  // Starting stops at the first failure, so the banks after SHA-256 are not tried.
  EXPECT_EQ(crypto.CallCount(member::kSha384 + member::kStart), 0u);
  EXPECT_FALSE(ExtendSent());
}

TEST_F(BankHashTest, ARecordClaimingMoreThanFiveInstancesIsReadAsFive) {
  RegisterAll();
  // The record lives in the HOB list, where another module can write it.
  FindHashRegistry(ModuleIdGuid)->InstanceCount = 9;
  const std::vector<uint8_t> data = TestData(5);
  auto list = FilledList(0xCC);
  std::vector<UINTN> pool_sizes;
  // Returning false lets the allocation go through; the hook is here just to record sizes.
  foundation.SetPoolFault([&](size_t, UINTN size) {
    pool_sizes.push_back(size);
    return false;
  });

  BankHashAndExtend(0, data.data(), 5, list.get());

  ASSERT_FALSE(pool_sizes.empty());
  // The claimed 9 is capped at 5 before the handle array is sized, giving 40 bytes where UINTN has
  // 8. The fifth slot was never registered and adds no entry to the list below.
  EXPECT_EQ(pool_sizes[0], 5 * sizeof(UINTN));

  EXPECT_EQ(
      Bytes(*list),
      Bytes(ExpectedList({TPM_ALG_SHA1, TPM_ALG_SHA256, TPM_ALG_SHA384, TPM_ALG_SHA512}, data)));
}

class UnavailableCryptoBankTest : public BankHashTest {
protected:
  // The call-throughs need crypto service version 17 or later, so 16 makes each of them return its
  // default.
  UnavailableCryptoBankTest() : BankHashTest({.version = 16}) {}
};

TEST_F(UnavailableCryptoBankTest, EveryActiveBankGetsTheZeroDigestAndTheHashStillSucceedsToExtend) {
  RegisterAll();
  const std::vector<uint8_t> data = TestData(9);
  auto list = FilledList(0xCC);

  BankHashAndExtend(0, data.data(), 9, list.get());

  // The entries keep their algorithm and the count stays 4; only the digests are zero.
  EXPECT_EQ(Bytes(*list),
            Bytes(ExpectedList({TPM_ALG_SHA1, TPM_ALG_SHA256, TPM_ALG_SHA384, TPM_ALG_SHA512}, data,
                               true)));
  // The total equals the number of version queries, so no hash member was reached.
  EXPECT_EQ(crypto.Calls().size(), crypto.CallCount(member::kVersion));
  EXPECT_TRUE(ExtendSent());
}

} // namespace
