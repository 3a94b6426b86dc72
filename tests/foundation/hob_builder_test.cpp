// The Foundation core's HOB list builder beyond what a module sees through the services: the fill
// of new HOBs, raw room at the end of the list, the largest pool, and the move to permanent memory.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/hob_builder.h"

namespace {

// Larger than a 16-bit HobLength can express, so in the largest-pool test the length field is the
// limit, not the memory.
constexpr uint32_t kSize = 0x20000;

uintptr_t Address(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

class HobBuilderTest : public testing::Test {
protected:
  // Starts as all 0xFF, which differs from both fill bytes tested, so a byte the builder never
  // wrote can't pass for a filled one.
  std::vector<uint64_t> temporary_ = std::vector<uint64_t>(kSize / 8, ~0ull);
  // Twice the temporary size, so a top address still computed from the old size would show after
  // the move.
  std::vector<uint64_t> permanent_ = std::vector<uint64_t>(2 * kSize / 8, ~0ull);
  // Each call starts a fresh list over the same temporary_, so only one builder should be in use
  // at a time; bytes from an earlier list may remain beyond the new one.
  foundation::HobBuilder Builder(foundation::HobOptions options = {}) {
    return foundation::HobBuilder(temporary_.data(), kSize, pi::BOOT_WITH_FULL_CONFIGURATION,
                                  options);
  }
  // Follows the PHIT's own record of the end, so it is valid only until the list next grows or
  // moves.
  static const pi::EFI_HOB_GENERIC_HEADER* EndHob(const foundation::HobBuilder& hobs) {
    return reinterpret_cast<const pi::EFI_HOB_GENERIC_HEADER*>(
        static_cast<uintptr_t>(hobs.Phit()->EfiEndOfHobList));
  }
};

TEST_F(HobBuilderTest, EveryNewHobsBodyHoldsTheFillByte) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xAF}}) {
    SCOPED_TRACE(fill);
    foundation::HobBuilder hobs = Builder({true, fill});
    void* hob = nullptr;
    // 29 bytes round up to 32, which leaves 24 after the 8-byte header: 21 requested and 3 of
    // padding, all expected to hold the fill.
    ASSERT_EQ(hobs.Create(pi::EFI_HOB_TYPE_GUID_EXTENSION, 29, &hob), pi::EFI_SUCCESS);
    const auto* body = static_cast<const uint8_t*>(hob) + sizeof(pi::EFI_HOB_GENERIC_HEADER);
    EXPECT_EQ(std::vector<uint8_t>(body, body + 24), std::vector<uint8_t>(24, fill));
    void* buffer = nullptr;
    ASSERT_EQ(hobs.AllocatePool(5, &buffer), pi::EFI_SUCCESS);
    EXPECT_EQ(static_cast<const uint8_t*>(buffer)[4], fill);
  }
}

TEST_F(HobBuilderTest, AppendMakesRawRoomBeforeTheEndHobOrNone) {
  foundation::HobBuilder hobs = Builder();
  const uint32_t before = hobs.Length();
  auto* room = static_cast<uint8_t*>(hobs.Append(5));
  ASSERT_NE(room, nullptr);
  // Length counts the END HOB, so the room starts 8 bytes before the old end, where that HOB
  // stood, and the END HOB shifts up by exactly 5 with no rounding.
  EXPECT_EQ(Address(room), Address(hobs.Phit()) + before - sizeof(pi::EFI_HOB_GENERIC_HEADER));
  EXPECT_EQ(Address(EndHob(hobs)), Address(room) + 5);
  EXPECT_EQ(EndHob(hobs)->HobType, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
  EXPECT_EQ(hobs.Length(), before + 5);

  // One byte more than is left must fail and change nothing; the exact remainder must then still
  // fit, taking the list to the last byte of its memory.
  EXPECT_EQ(hobs.Append(kSize - hobs.Length() + 1), nullptr);
  EXPECT_EQ(hobs.Length(), before + 5);
  EXPECT_NE(hobs.Append(kSize - hobs.Length()), nullptr);
  EXPECT_EQ(hobs.Length(), kSize);
}

TEST_F(HobBuilderTest, TheLargestPoolFillsTheLongestHob) {
  struct Case {
    bool round;
    pi::Uintn size;
    pi::Status status;
  };
  // HobLength has 16 bits and includes the 8-byte header. With rounding, 0xFFF0 + 8 = 0xFFF8 fits,
  // but 0xFFF1 + 8 = 0xFFF9 rounds up to 0x10000. Without it, 0xFFF7 + 8 = 0xFFFF fits exactly and
  // one more byte overflows.
  const Case cases[] = {{true, 0xFFF0, pi::EFI_SUCCESS},
                        {true, 0xFFF1, pi::EFI_OUT_OF_RESOURCES},
                        {false, 0xFFF7, pi::EFI_SUCCESS},
                        {false, 0xFFF8, pi::EFI_OUT_OF_RESOURCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    foundation::HobBuilder hobs = Builder({c.round, 0});
    const uint32_t before = hobs.Length();
    void* buffer = nullptr;
    EXPECT_EQ(hobs.AllocatePool(c.size, &buffer), c.status);
    // The rounded success case is already a multiple of 8, so size + 8 holds with no padding term.
    // A refused request must not grow the list.
    EXPECT_EQ(hobs.Length() - before, c.status == pi::EFI_SUCCESS ? c.size + 8 : 0);
  }
}

TEST_F(HobBuilderTest, MovingKeepsTheListAndPoisonsTheOldMemory) {
  foundation::HobBuilder hobs = Builder();
  void* hob = nullptr;
  ASSERT_EQ(hobs.Create(pi::EFI_HOB_TYPE_GUID_EXTENSION, 40, &hob), pi::EFI_SUCCESS);
  std::memset(static_cast<uint8_t*>(hob) + 8, 0x5C, 32);
  const uint32_t length = hobs.Length();
  std::vector<uint8_t> before(length);
  // Copied out now because the move overwrites the old list, leaving nothing there to compare
  // with.
  std::memcpy(before.data(), hobs.Phit(), length);

  hobs.MoveTo(permanent_.data(), 2 * kSize);
  const pi::EFI_HOB_HANDOFF_INFO_TABLE* phit = hobs.Phit();
  EXPECT_EQ(Address(phit), Address(permanent_.data()));
  EXPECT_EQ(phit->EfiMemoryBottom, Address(permanent_.data()));
  EXPECT_EQ(phit->EfiMemoryTop - phit->EfiMemoryBottom, 2 * kSize);
  EXPECT_EQ(phit->EfiFreeMemoryTop, phit->EfiMemoryTop);
  EXPECT_EQ(phit->EfiFreeMemoryBottom, phit->EfiMemoryBottom + length);
  EXPECT_EQ(hobs.Length(), length);
  EXPECT_EQ(EndHob(hobs)->HobType, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
  // Apart from the PHIT's addresses, the moved list holds the same bytes.
  const auto* moved = reinterpret_cast<const uint8_t*>(phit);
  EXPECT_EQ(std::vector<uint8_t>(moved + sizeof(*phit), moved + length),
            std::vector<uint8_t>(before.begin() + sizeof(*phit), before.end()));
  // A pointer kept into the old list reads the poison, to the old memory's top.
  const auto* old = reinterpret_cast<const uint8_t*>(temporary_.data());
  // hob still points into temporary_, and this byte held 0x5C before the move.
  EXPECT_EQ(static_cast<uint8_t*>(hob)[8], foundation::MovedHobPoison);
  // The list never reached this last byte, so the poison has to cover the unused memory too.
  EXPECT_EQ(old[kSize - 1], foundation::MovedHobPoison);
  ASSERT_EQ(hobs.Create(pi::EFI_HOB_TYPE_GUID_EXTENSION, 8, &hob), pi::EFI_SUCCESS);
  // The new HOB takes the place of the moved END HOB, 8 bytes before the old length, which shows
  // that the builder now grows the permanent list.
  EXPECT_EQ(Address(hob), Address(permanent_.data()) + length - 8);
}

} // namespace
