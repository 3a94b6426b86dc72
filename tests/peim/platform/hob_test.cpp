/*
 * Checks how the module finds, walks and builds GUID HOBs, allocates pool, reports a TPM error and
 * resets the platform. The simulated foundation plays the PEI core: tests place HOBs through it or
 * make its services fail, call the module's function, then compare the result with the
 * foundation's own view. The walk tests depend on list order, since a HOB added later stands
 * further along. Two walk tests at the end use malformed HOB lengths.
 */
#include <cstring>

#include "peim/platform/pei_access.h"
#include "sim/memory_poison.h"
#include "tests/common/platform_fixture.h"
#include "tests/common/platform_join.h"

namespace {

constexpr EFI_GUID kNameA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kNameA in the last byte alone, so a comparison that stops short of all 16 bytes
// would confuse the two.
constexpr EFI_GUID kNameB = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

using HobWalkTest = PlatformTest;

TEST_F(HobWalkTest, FindGuidHobReturnsTheEarlierOfTwoHobsOfOneName) {
  const uint8_t first[] = {1};
  const uint8_t second[] = {2};
  // A HOB of another name stands ahead of the match, so the search has to step over it first.
  foundation.AddGuidHob(PlatformGuid(kNameB), first);
  void* a1 = foundation.AddGuidHob(PlatformGuid(kNameA), first);
  foundation.AddGuidHob(PlatformGuid(kNameA), second);

  EFI_HOB_GUID_TYPE* found = FindGuidHob(kNameA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(GuidHobData(found), a1);
}

TEST_F(HobWalkTest, FindNextGuidHobExaminesTheGivenHobFirstThenWalksOn) {
  const uint8_t data[] = {7};
  void* a1 = foundation.AddGuidHob(PlatformGuid(kNameA), data);
  foundation.AddGuidHob(PlatformGuid(kNameB), data);
  void* a2 = foundation.AddGuidHob(PlatformGuid(kNameA), data);

  EFI_HOB_GUID_TYPE* first = FindGuidHob(kNameA);
  ASSERT_NE(first, nullptr);
  // The starting HOB is itself a candidate. A caller that wants the following match must pass
  // NextHob of the last one, or it gets the same HOB again.
  EXPECT_EQ(FindNextGuidHob(kNameA, first), first);
  EFI_HOB_GUID_TYPE* next = FindNextGuidHob(kNameA, NextHob(first));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(GuidHobData(first), a1);
  EXPECT_EQ(GuidHobData(next), a2);
  EXPECT_EQ(FindNextGuidHob(kNameA, NextHob(next)), nullptr);
}

TEST_F(HobWalkTest, WalkStopsAtTheEndOfTheList) {
  EXPECT_EQ(FindGuidHob(kNameA), nullptr);
  const auto hobs = foundation.Hobs();
  // Starting from the last entry of the list must give null rather than step beyond it.
  EXPECT_EQ(FindNextGuidHob(kNameA, hobs.back()), nullptr);
}

using AddGuidHobTest = PlatformTest;

TEST_F(AddGuidHobTest, ZeroLengthBuildsA24ByteHobNamedByTheGuid) {
  void* data = AddGuidHob(kNameA, 0);
  ASSERT_NE(data, nullptr);
  const auto views = foundation.GuidHobs(PlatformGuid(kNameA));
  ASSERT_EQ(views.size(), 1u);
  // The 24 bytes are the 8-byte generic header plus the 16-byte GUID, and the returned pointer
  // lies just after them.
  EXPECT_EQ(views[0].hob->Header.HobLength, 24);
  EXPECT_EQ(views[0].hob->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(views[0].hob) + 24);
}

TEST_F(AddGuidHobTest, LargestLengthFitsAndOneMoreIsRefusedWithoutAHob) {
  const size_t before = foundation.Hobs().size();
  // HobLength is a 16-bit field, so header and data together may reach 65535 bytes: 65535 - 24
  // leaves 65511 for data. One byte more would wrap the field.
  EXPECT_EQ(AddGuidHob(kNameA, kMaxGuidHobDataLength + 1), nullptr);
  EXPECT_EQ(AddGuidHob(kNameA, 0x10000), nullptr);
  EXPECT_EQ(foundation.Hobs().size(), before);
  // The length is refused before CreateHob is asked, so the list stays as it was.
  EXPECT_EQ(foundation.CallCount(sim::Service::CreateHob), 0u);

  ASSERT_NE(AddGuidHob(kNameA, kMaxGuidHobDataLength), nullptr);
  const auto views = foundation.GuidHobs(PlatformGuid(kNameA));
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].hob->Header.HobLength, 0xFFFF);
}

TEST_F(AddGuidHobTest, FailedCreateHobGivesNone) {
  foundation.SetCreateHobFault([](size_t, UINT16) { return true; });
  EXPECT_EQ(AddGuidHob(kNameA, 4), nullptr);
  EXPECT_TRUE(foundation.GuidHobs(PlatformGuid(kNameA)).empty());
}

using PoolTest = PlatformTest;

TEST_F(PoolTest, AllocateClearedPoolClearsTheBuffer) {
  auto* bytes = static_cast<uint8_t*>(AllocateClearedPool(64));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(bytes[i], 0) << i;
  }
}

TEST_F(PoolTest, AllocateClearedPoolGivesNoneAndWritesNothingWhenThePoolFails) {
  void* probe = nullptr;
  ASSERT_EQ(foundation.AllocatePool(16, &probe), EFI_SUCCESS);
  // The 64 bytes after the probe allocation are watched, to show that a failed allocation does not
  // lead to clearing memory that was never handed out.
  auto* next = static_cast<uint8_t*>(probe) + 16;
  // Pool not handed out is poisoned in sanitizer builds; this test looks at it itself.
  ASAN_UNPOISON_MEMORY_REGION(next, 64);
  const uint8_t poison = next[0];
  // Set only after the probe, which needs a working pool. From here each pool request fails.
  foundation.SetPoolFault([](size_t, UINTN) { return true; });
  EXPECT_EQ(AllocateClearedPool(64), nullptr);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(next[i], poison);
  }
}

using StatusCodeTest = PlatformTest;

TEST_F(StatusCodeTest, TpmErrorIsReportedAsTheInterfaceErrorOfThisModule) {
  ReportTpmError();
  ASSERT_EQ(foundation.StatusCodes().size(), 1u);
  const sim::StatusCodeRecord& code = foundation.StatusCodes()[0];
  EXPECT_EQ(code.type, 0x40000002u);
  EXPECT_EQ(code.value, 0x010D0005u);
  EXPECT_EQ(code.instance, 0u);
  ASSERT_TRUE(code.caller_id.has_value());
  EXPECT_EQ(sim::GuidToString(*code.caller_id), "A0C98B77-CBA5-4BB8-993B-4AF6CE33ECE4");
  EXPECT_FALSE(code.has_data);
}

TEST_F(StatusCodeTest, ResetPlatformColdEndsTheBootThroughResetSystem2) {
  try {
    ResetPlatformCold();
    // The simulated reset leaves by throwing PlatformReset, so reaching this line means the call
    // came back.
    FAIL() << "ResetPlatformCold returned";
  } catch (const sim::PlatformReset& reset) {
    EXPECT_EQ(reset.reset_type, EfiResetCold);
  }
  EXPECT_EQ(foundation.CallCount(sim::Service::ResetSystem2), 1u);
}

TEST_F(StatusCodeTest, ServicesAreFoundBelowTheIdtBase) {
  EXPECT_EQ(LocatePeiServices(), ModuleServices(foundation.Services()));
}

} // namespace

namespace {

TEST_F(HobWalkTest, HobShorterThanItsHeaderEndsTheWalk) {
  const uint8_t data[] = {7};
  void* a1 = foundation.AddGuidHob(PlatformGuid(kNameA), data);
  // The data pointer lies 24 bytes into the HOB, and three 8-byte generic headers back from it is
  // the HOB's start.
  auto* broken =
      static_cast<EFI_HOB_GENERIC_HEADER*>(foundation.AddGuidHob(PlatformGuid(kNameB), data)) - 3;
  foundation.AddGuidHob(PlatformGuid(kNameA), data);
  // With a length of 0 the next HOB's address would be this one's own, and a walk that trusted it
  // would never end. The matching HOB added behind it must stay unreached.
  broken->HobLength = 0;

  EFI_HOB_GUID_TYPE* first = FindGuidHob(kNameA);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GuidHobData(first), a1);
  EXPECT_EQ(FindNextGuidHob(kNameA, NextHob(first)), nullptr);
}

TEST_F(HobWalkTest, GuidHobShorterThanItsNameIsPassedOver) {
  // A 16-byte GUID HOB followed by a GUID HOB of 32 bytes: read past its end, the short HOB's
  // name would be its first 8 bytes of data and the following HOB's header.
  constexpr EFI_GUID kSpanning = {0x5A5A5A5A, 0x5A5A, 0x5A5A, {0x04, 0x00, 0x20, 0, 0, 0, 0, 0}};
  void* shortHob = nullptr;
  // Sixteen bytes hold the 8-byte header and only half of a GUID, so the name is incomplete.
  ASSERT_EQ(foundation.CreateHob(EFI_HOB_TYPE_GUID_EXTENSION, 16, &shortHob), EFI_SUCCESS);
  std::memcpy(static_cast<uint8_t*>(shortHob) + 8, &kSpanning, 8);
  // Eight data bytes make the following HOB 24 + 8 = 32 bytes long. Its header then reads 04 00 20
  // 00 and four zero bytes, which is the second half of kSpanning.
  const uint8_t data[8] = {};
  void* after = foundation.AddGuidHob(PlatformGuid(kNameA), data);

  EXPECT_EQ(FindGuidHob(kSpanning), nullptr);
  // Unlike the zero length above, a length of 16 still leads to the next header, so the walk goes
  // on and finds the later HOB.
  EFI_HOB_GUID_TYPE* found = FindGuidHob(kNameA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(GuidHobData(found), after);
}

} // namespace
