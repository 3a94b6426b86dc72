/*
 * Checks which hash instances the registry accepts, how it stores them and what a second start-up
 * run does to them. The state lies in three places: the module's own record and the shared record,
 * both in the HOB list, and the RegisteredHashBitmap token. InitHashRegistry comes first in a run
 * and deals with the shared record, then the first accepted registration creates the own record if
 * there is none. Tests of refused or failed calls compare record bytes and token with their values
 * before the call.
 */
#include <cstring>

#include "pi/config_tokens.h"
#include "pi/guids.h"
#include "tests/peim/hash/hash_fixture.h"

namespace {

constexpr EFI_GUID kUnknownAlgorithm = {0x0BADF00D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kOtherOwner = {0x12345678, 0x9ABC, 0xDEF0, {8, 7, 6, 5, 4, 3, 2, 1}};

// The three stubs only lend their addresses to descriptors. The registry stores the pointers, and
// no test here calls them.
EFI_STATUS EFIAPI UnusedInit(UINTN*) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI UnusedUpdate(UINTN, const void*, UINT32) {
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI UnusedFinal(UINTN, TPML_DIGEST_VALUES*) {
  return EFI_SUCCESS;
}

// Descriptors built here differ in their algorithm GUID alone.
HashInstanceDescriptor InstanceOf(const EFI_GUID& algorithm) {
  return {algorithm, UnusedInit, UnusedUpdate, UnusedFinal};
}

using RegistryTest = HashTest;

struct StartupCase {
  uint32_t active_mask;
  EFI_STATUS expected[4]; // SHA-1, SHA-256, SHA-384, SHA-512
  uint32_t registered;
};

class StartupRegistrationTest : public HashTest,
                                public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupRegistrationTest, AcceptsTheInstancesOfActiveBanksInOrder) {
  const StartupCase& c = GetParam();
  SetActiveMask(c.active_mask);

  const std::vector<EFI_STATUS> statuses = RunRegistration();

  // Entry 0 is the status of InitHashRegistry, so instance i is found at i + 1.
  EXPECT_EQ(statuses[0], EFI_SUCCESS);
  std::vector<const HashInstanceDescriptor*> accepted;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(statuses[i + 1], c.expected[i]) << "instance " << i;
    if (c.expected[i] == EFI_SUCCESS) {
      accepted.push_back(kModuleInstances[i]);
    }
  }
  EXPECT_EQ(RegisteredBitmap(), c.registered);
  const HashRegistryRecord* own = OwnRecord();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->RegisteredMask, c.registered);
  // Accepted instances are stored without gaps: with mask 0x0C, SHA-384 lands in entry 0 and
  // SHA-512 in entry 1.
  ASSERT_EQ(own->InstanceCount, accepted.size());
  for (size_t i = 0; i < accepted.size(); ++i) {
    EXPECT_TRUE(SameDescriptor(own->Instances[i], *accepted[i])) << "entry " << i;
  }
  const HashRegistryRecord* shared = SharedRecord();
  ASSERT_NE(shared, nullptr);
  // The shared record is still empty because InitHashRegistry ran before anything was registered.
  // It takes up this run's result only at the next InitHashRegistry.
  EXPECT_EQ(shared->InstanceCount, 0u);
  EXPECT_EQ(shared->RegisteredMask, 0u);
  EXPECT_EQ(RegistryHobCount(), 2u);
}

// A mask of 0x00 means no filter, not no banks, so all four are accepted. 0x1F also has the SM3
// bit 0x10, for which none of the four instances exists, so the bitmap ends at 0x0F.
INSTANTIATE_TEST_SUITE_P(
    ActiveMasks, StartupRegistrationTest,
    ::testing::Values(
        StartupCase{0x02, {EFI_UNSUPPORTED, EFI_SUCCESS, EFI_UNSUPPORTED, EFI_UNSUPPORTED}, 0x02},
        StartupCase{0x00, {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS}, 0x0F},
        StartupCase{0x1F, {EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS, EFI_SUCCESS}, 0x0F},
        StartupCase{0x0C, {EFI_UNSUPPORTED, EFI_UNSUPPORTED, EFI_SUCCESS, EFI_SUCCESS}, 0x0C}));

TEST_F(RegistryTest, OnlySm3ActiveRefusesEveryInstanceAndCreatesNoRecord) {
  SetActiveMask(0x10);
  const std::vector<EFI_STATUS> statuses = RunRegistration();
  for (size_t i = 1; i < statuses.size(); ++i) {
    EXPECT_EQ(statuses[i], EFI_UNSUPPORTED);
  }
  // The mask is checked before the own record is created, so a run in which every instance is
  // refused leaves none behind.
  EXPECT_EQ(OwnRecord(), nullptr);
  EXPECT_EQ(RegisteredBitmap(), 0u);
}

TEST_F(RegistryTest, BankMaskFromGuidFollowsTheTableAndGivesZeroForOtherGuids) {
  EXPECT_EQ(BankMaskFromGuid(EFI_HASH_ALGORITHM_SHA1_GUID), 0x01u);
  EXPECT_EQ(BankMaskFromGuid(EFI_HASH_ALGORITHM_SHA256_GUID), 0x02u);
  EXPECT_EQ(BankMaskFromGuid(EFI_HASH_ALGORITHM_SHA384_GUID), 0x04u);
  EXPECT_EQ(BankMaskFromGuid(EFI_HASH_ALGORITHM_SHA512_GUID), 0x08u);
  EXPECT_EQ(BankMaskFromGuid(HashAlgSm3Guid), 0x10u);
  EXPECT_EQ(BankMaskFromGuid(kUnknownAlgorithm), 0u);
  // Flips one bit in the last of the 16 bytes, which a comparison that stops early would miss.
  EFI_GUID nearly = EFI_HASH_ALGORITHM_SHA256_GUID;
  nearly.Data4[7] ^= 1;
  EXPECT_EQ(BankMaskFromGuid(nearly), 0u);
}

TEST_F(RegistryTest, AGuidOutsideTheTableIsAcceptedOnlyWhileActiveHashMaskIsZero) {
  ASSERT_EQ(InitHashRegistry(), EFI_SUCCESS);
  SetActiveMask(0x01);
  // The bank mask of this GUID is 0 and so shares no bit with any active mask, which refuses it as
  // long as filtering is on.
  EXPECT_EQ(RegisterHashInstance(InstanceOf(kUnknownAlgorithm)), EFI_UNSUPPORTED);
  EXPECT_EQ(OwnRecord(), nullptr);
  SetActiveMask(0);
  EXPECT_EQ(RegisterHashInstance(InstanceOf(kUnknownAlgorithm)), EFI_SUCCESS);
  ASSERT_NE(OwnRecord(), nullptr);
  EXPECT_EQ(OwnRecord()->InstanceCount, 1u);
  // The entry is counted in the record, yet it has no bank bit to add to the bitmap. InstanceCount
  // can therefore exceed the number of bits set.
  EXPECT_EQ(RegisteredBitmap(), 0u);
}

TEST_F(RegistryTest, TheSameDescriptorTwiceIsRefusedAndChangesNothing) {
  RunRegistration();
  const auto record_before = Bytes(OwnRecord(), sizeof(HashRegistryRecord));
  // Forgets the accesses of the start-up run. Checking for writes also catches one that stores the
  // value already there, which the bitmap comparison cannot show.
  config.ClearAccesses();

  EXPECT_EQ(RegisterHashInstance(Sha256Instance), EFI_ALREADY_STARTED);

  EXPECT_EQ(Bytes(OwnRecord(), sizeof(HashRegistryRecord)), record_before);
  EXPECT_EQ(RegisteredBitmap(), 0x0Fu);
  for (const sim::TokenAccess& access : config.Accesses()) {
    EXPECT_FALSE(access.write) << "token " << access.token;
  }
}

TEST_F(RegistryTest, ASixthRegistrationIsOutOfResourcesAndChangesNothing) {
  RunRegistration();
  // The fifth instance fills the record and completes the bitmap: 0x0F | 0x10 = 0x1F.
  ASSERT_EQ(RegisterHashInstance(InstanceOf(HashAlgSm3Guid)), EFI_SUCCESS);
  ASSERT_EQ(OwnRecord()->InstanceCount, 5u);
  ASSERT_EQ(RegisteredBitmap(), 0x1Fu);
  const auto record_before = Bytes(OwnRecord(), sizeof(HashRegistryRecord));

  // A GUID not registered yet is needed here, since a repeated one could be refused as a duplicate
  // instead of for lack of room.
  EXPECT_EQ(RegisterHashInstance(InstanceOf(kUnknownAlgorithm)), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(Bytes(OwnRecord(), sizeof(HashRegistryRecord)), record_before);
  EXPECT_EQ(RegisteredBitmap(), 0x1Fu);
}

TEST_F(RegistryTest, TheRegistryKeepsACopyOfTheDescriptor) {
  ASSERT_EQ(InitHashRegistry(), EFI_SUCCESS);
  HashInstanceDescriptor descriptor = InstanceOf(EFI_HASH_ALGORITHM_SHA1_GUID);
  ASSERT_EQ(RegisterHashInstance(descriptor), EFI_SUCCESS);
  // Changing the caller's descriptor after registration must not reach the record, so callers need
  // not keep theirs alive.
  descriptor.Init = nullptr;
  EXPECT_EQ(OwnRecord()->Instances[0].Init, &UnusedInit);
}

TEST_F(RegistryTest, TheSecondRunAfterShadowingRefreshesTheSharedRecordAndRefillsItsOwn) {
  RunRegistration();
  ASSERT_EQ(RegisteredBitmap(), 0x0Fu);
  const HashRegistryRecord* own = OwnRecord();
  ASSERT_EQ(own->InstanceCount, 4u);

  // The order inside this call matters: the shared record takes over the bitmap, 0x0F, before the
  // token is reset to 0. The other way round it would receive 0.
  ASSERT_EQ(InitHashRegistry(), EFI_SUCCESS);

  EXPECT_EQ(SharedRecord()->RegisteredMask, 0x0Fu);
  // The own record is cleared in place. Its old entries point to functions of the run before
  // shadowing, so all of them have to go before the instances register again.
  EXPECT_EQ(OwnRecord(), own);
  EXPECT_EQ(own->InstanceCount, 0u);
  EXPECT_EQ(own->RegisteredMask, 0u);
  const std::vector<uint8_t> zero(sizeof(own->Instances), 0);
  EXPECT_EQ(Bytes(own->Instances, sizeof(own->Instances)), zero);
  EXPECT_EQ(RegisteredBitmap(), 0u);

  for (const HashInstanceDescriptor* instance : kModuleInstances) {
    EXPECT_EQ(RegisterHashInstance(*instance), EFI_SUCCESS);
  }
  EXPECT_EQ(own->InstanceCount, 4u);
  EXPECT_EQ(own->RegisteredMask, 0x0Fu);
  EXPECT_EQ(RegisteredBitmap(), 0x0Fu);
  // Both records are reused, so a second run adds nothing to the HOB list.
  EXPECT_EQ(RegistryHobCount(), 2u);
}

TEST_F(RegistryTest, InitWithoutRoomForTheSharedRecordLeavesTheOwnRecordAndTheTokenAlone) {
  // This module's own record exists, the shared one does not and cannot be created.
  ASSERT_NE(CreateHashRegistry(ModuleIdGuid), nullptr);
  // Registration works with an own record that exists already, without InitHashRegistry having
  // run.
  ASSERT_EQ(RegisterHashInstance(Sha1Instance), EFI_SUCCESS);
  const auto record_before = Bytes(OwnRecord(), sizeof(HashRegistryRecord));
  foundation.SetCreateHobFault([](size_t, UINT16) { return true; });

  // Making room for the shared record must come before clearing the own record and the token, or
  // this failure would lose the SHA-1 registration.
  EXPECT_EQ(InitHashRegistry(), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(SharedRecord(), nullptr);
  EXPECT_EQ(Bytes(OwnRecord(), sizeof(HashRegistryRecord)), record_before);
  EXPECT_EQ(RegisteredBitmap(), 0x01u);
}

TEST_F(RegistryTest, RegistrationWithoutRoomForTheOwnRecordChangesNothing) {
  ASSERT_EQ(InitHashRegistry(), EFI_SUCCESS);
  // A preset value that differs from SHA-1's bit 0x01, so either replacing it or adding to it
  // (0x05) would show.
  config.Set(pi::tokens::RegisteredHashBitmap.Number, 0x04);
  foundation.SetCreateHobFault([](size_t, UINT16) { return true; });

  EXPECT_EQ(RegisterHashInstance(Sha1Instance), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(OwnRecord(), nullptr);
  EXPECT_EQ(RegisteredBitmap(), 0x04u);
}

TEST_F(RegistryTest, CreateHashRegistryBuildsAZeroedRecordOfTheExactLength) {
  HashRegistryRecord* record = CreateHashRegistry(kOtherOwner);
  ASSERT_NE(record, nullptr);
  const auto views = foundation.GuidHobs(pi::guids::HashRegistryHob);
  ASSERT_EQ(views.size(), 1u);
  // 24 is the 8-byte generic HOB header plus the 16-byte GUID.
  EXPECT_EQ(views[0].hob->Header.HobLength, 24 + sizeof(HashRegistryRecord));
  HashRegistryRecord expected{};
  expected.OwnerGuid = kOtherOwner;
  EXPECT_EQ(Bytes(record, sizeof(*record)), Bytes(&expected, sizeof(expected)));
}

TEST_F(RegistryTest, FindHashRegistryTakesTheFirstRecordOfTheOwnerAndSkipsShortHobs) {
  // Another module's HOB of the same name but too short to hold a record.
  std::vector<uint8_t> short_hob(sizeof(HashRegistryRecord) - 1, 0);
  // The owner GUID is the first field of a record, so this HOB matches by owner and only its
  // length, one byte short, rules it out.
  std::memcpy(short_hob.data(), &ModuleIdGuid, sizeof(EFI_GUID));
  foundation.AddGuidHob(pi::guids::HashRegistryHob, short_hob);
  HashRegistryRecord* other = CreateHashRegistry(kOtherOwner);
  HashRegistryRecord* first = CreateHashRegistry(ModuleIdGuid);
  HashRegistryRecord* second = CreateHashRegistry(ModuleIdGuid);
  ASSERT_NE(second, nullptr);

  // Of two records with the same owner the earlier one wins, so a duplicate appended later does
  // not hide it.
  EXPECT_EQ(FindHashRegistry(ModuleIdGuid), first);
  EXPECT_EQ(FindHashRegistry(kOtherOwner), other);
  EXPECT_EQ(FindHashRegistry(kSharedRegistryOwner), nullptr);
}

} // namespace
