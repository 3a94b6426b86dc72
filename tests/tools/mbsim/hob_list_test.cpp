// The walk of a dumped HOB list: each HOB by its HobLength from the PHIT to the end of the list,
// and every list whose lengths do not fit its bytes refused with the offset of the faulty HOB.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pi/guids.h"
#include "tests/tools/mbsim/dump_text.h"
#include "tools/mbsim/dump/hob_dump.h"
#include "tools/mbsim/dump/hob_list.h"

namespace {

using mbsim_test::GuidHob;
using mbsim_test::HobListBytes;

// HobListBytes puts the PHIT before the given HOBs and the end HOB after them, so three inputs
// give five records. The PHIT fills 0x0 to 0x37, the GUID HOB without data takes 24 bytes from
// 0x38 and the next one 24 + 3 = 27 bytes from 0x50, so the pool HOB starts at the odd offset
// 0x6B. A walk that rounded lengths up to 8 would miss it.
TEST(HobList, WalksUnalignedHobsToTheEndAndLeavesTheBytesAfterIt) {
  std::vector<uint8_t> list = HobListBytes({GuidHob(pi::guids::TpmFailureHob, {}),
                                            GuidHob(pi::guids::HashRegistryHob, {1, 2, 3}),
                                            {0x07, 0x00, 0x0A, 0x00, 0, 0, 0, 0, 0xAA, 0xBB}});
  list.insert(list.end(), {0xDE, 0xAD}); // after the end of the list
  const std::vector<sim::HobRecord> hobs = mbsim::WalkHobList(list, "d.txt:3");
  // An ASSERT, because the lines below index up to hobs[4] and must not run on a shorter result.
  ASSERT_EQ(hobs.size(), 5u);
  EXPECT_EQ(hobs[0].type, pi::EFI_HOB_TYPE_HANDOFF);
  // Without a GUID name, the data starts right after the 8-byte generic header: 56 - 8 = 48.
  EXPECT_EQ(hobs[0].data.size(), 48u);
  EXPECT_EQ(hobs[1].name, pi::guids::TpmFailureHob);
  EXPECT_TRUE(hobs[1].data.empty());
  EXPECT_EQ(hobs[2].name, pi::guids::HashRegistryHob);
  EXPECT_EQ(hobs[2].data, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(hobs[3].type, pi::EFI_HOB_TYPE_MEMORY_POOL);
  EXPECT_EQ(hobs[3].data, (std::vector<uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(hobs[4].type, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
}

struct BrokenList {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string message;
};

std::vector<uint8_t> Phit() {
  std::vector<uint8_t> list = HobListBytes();
  // The PHIT alone is 56 bytes, so this cuts off the end HOB, and whatever is joined on next sits
  // at 0x38.
  list.resize(56);
  return list;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// HobLength is a little-endian 16-bit field at offset 2: 0x1000 is stored as 0x00, 0x10. The rest
// of the 64-byte list stays as built, so only the length can cause the refusal.
std::vector<uint8_t> FirstHobLength(uint16_t length) {
  std::vector<uint8_t> list = HobListBytes();
  list[2] = static_cast<uint8_t>(length);
  list[3] = static_cast<uint8_t>(length >> 8);
  return list;
}

class BrokenHobList : public testing::TestWithParam<BrokenList> {};

TEST_P(BrokenHobList, IsRefusedAtTheOffsetOfTheFaultyHob) {
  try {
    mbsim::WalkHobList(GetParam().bytes, "d.txt:3");
    // Reached only when the walk throws nothing; without it an accepted list would pass the test
    // unnoticed.
    FAIL() << "accepted";
  } catch (const mbsim::Error& error) {
    EXPECT_THAT(error.what(), testing::StartsWith("d.txt:3: the HOB at offset "));
    EXPECT_THAT(error.what(), testing::HasSubstr(GetParam().message));
  }
}

// Two GUID HOB cases keep two checks apart. Length 20 has all its bytes but is below the 24 that a
// header with a name needs; length 48 is long enough, but only 8 bytes follow the PHIT (56 + 8 =
// 64). A zero length must be refused, since a walk that adds it would never move on.
INSTANTIATE_TEST_SUITE_P(
    Lists, BrokenHobList,
    testing::Values(
        BrokenList{"Empty", {}, "0x0 of the HOB list runs past the 0 bytes dumped"},
        BrokenList{"NoPhit", GuidHob(pi::guids::TpmFailureHob, {}),
                   "0x0 of the HOB list is of type 0x4, not the PHIT"},
        BrokenList{"ShortPhit", FirstHobLength(8),
                   "0x0 of the HOB list has HobLength 8, shorter than its 56-byte header"},
        BrokenList{"PhitPastTheBytes", FirstHobLength(0x1000),
                   "0x0 of the HOB list has HobLength 4096 and runs past the 64 bytes dumped"},
        BrokenList{"NoEnd", Phit(),
                   "0x38 of the HOB list runs past the 56 bytes dumped (the list has no "
                   "end-of-list HOB)"},
        BrokenList{"ZeroLength", Join(Phit(), {0x02, 0, 0, 0, 0, 0, 0, 0}),
                   "0x38 of the HOB list has HobLength 0, shorter than its 8-byte header"},
        BrokenList{"GuidHobWithoutName", Join(Phit(), {0x04, 0, 0x14, 0, 0, 0, 0, 0,  1,  2,
                                                       3,    4, 5,    6, 7, 8, 9, 10, 11, 12}),
                   "0x38 of the HOB list has HobLength 20, shorter than its 24-byte header"},
        BrokenList{"TruncatedGuidHob", Join(Phit(), {0x04, 0, 0x30, 0, 0, 0, 0, 0}),
                   "0x38 of the HOB list has HobLength 48 and runs past the 64 bytes dumped"},
        BrokenList{"HalfHeader", Join(Phit(), {0xFF, 0xFF, 0x08}),
                   "0x38 of the HOB list runs past the 59 bytes dumped"}),
    [](const testing::TestParamInfo<BrokenList>& info) { return info.param.name; });

} // namespace
