// The checked HOB list reader: a list read HOB by HOB from its PHIT to its end-of-list HOB, every
// header and length checked against the bytes, and the first faulty HOB reported with its offset;
// and runs of HOBs that are part of a list.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "formats/hob_list.h"

namespace {

// Byte vectors are built up as HOB lists: small helpers make single HOBs, Join strings them
// together, and a reader walks the result with Next until it returns false. The test then asks how
// the walk stopped, through Ended and Error for a list and through Error alone for a run.
// HobListReader wants a PHIT first and an end HOB last, while HobRun takes whatever HOBs fill its
// bytes. Both are given pointers into the vector, so it has to live as long as they are used.
constexpr pi::Guid kName{0x0B1EC7ED, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

using Bytes = std::vector<uint8_t>;

// The header states length, but body alone decides how many bytes follow its 8, so a HOB can claim
// more or less than it has. Because of the 0x5A fill, fields that are not set, such as the PHIT's
// addresses, are not zero.
Bytes Hob(uint16_t type, uint16_t length, size_t body) {
  Bytes bytes(sizeof(pi::EFI_HOB_GENERIC_HEADER) + body, 0x5A);
  const pi::EFI_HOB_GENERIC_HEADER header{type, length, 0};
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}
// length has to be at least 8, or the subtraction wraps around; shorter claims are made with Hob.
Bytes WholeHob(uint16_t type, uint16_t length) {
  return Hob(type, length, length - sizeof(pi::EFI_HOB_GENERIC_HEADER));
}
// The header of a GUID HOB is the generic 8 bytes and the 16 of the name, so GuidHob(3) is 27
// bytes long.
Bytes GuidHob(size_t data) {
  Bytes bytes = WholeHob(pi::EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(24 + data));
  std::memcpy(bytes.data() + 8, &kName, sizeof(kName));
  return bytes;
}
Bytes Phit() {
  return WholeHob(pi::EFI_HOB_TYPE_HANDOFF, 56);
}
Bytes End() {
  return WholeHob(pi::EFI_HOB_TYPE_END_OF_HOB_LIST, 8);
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) {
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

// Counted from the PHIT, the GUID HOB is at 56, the pool HOB at 56 + 27 = 83 and the end HOB at
// 93.
TEST(HobListReader, ReadsUnalignedHobsToTheEndHobAndNotPastIt) {
  // One byte in, so that no HOB is aligned; bytes after the end-of-list HOB are not examined.
  const Bytes bytes = Join({{0},
                            Phit(),
                            GuidHob(3),
                            WholeHob(pi::EFI_HOB_TYPE_MEMORY_POOL, 10),
                            End(),
                            {0xFF, 0xFF, 0x01}});
  formats::HobListReader reader(bytes.data() + 1, bytes.size() - 1);
  std::vector<formats::Hob> hobs;
  for (formats::Hob hob; reader.Next(hob);) {
    hobs.push_back(hob);
  }
  ASSERT_TRUE(reader.Ended());
  EXPECT_FALSE(reader.Error());
  // The end HOB is handed out like the others; only the call after it returns false.
  ASSERT_EQ(hobs.size(), 4u);
  EXPECT_EQ(hobs[0].Type, pi::EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(hobs[1].Offset, 56u);
  EXPECT_EQ(hobs[1].Bytes, bytes.data() + 57);
  EXPECT_EQ(formats::GuidHobName(hobs[1]), kName);
  EXPECT_EQ(formats::HobData(hobs[1]), bytes.data() + 57 + 24);
  EXPECT_EQ(formats::HobDataLength(hobs[1]), 3u);
  EXPECT_EQ(hobs[2].Length, 10);
  EXPECT_EQ(formats::HobDataLength(hobs[2]), 2u);
  EXPECT_EQ(hobs[3].Type, pi::EFI_HOB_TYPE_END_OF_HOB_LIST);
  formats::Hob more;
  EXPECT_FALSE(reader.Next(more));
}

struct BrokenList {
  const char* name;
  Bytes bytes;
  formats::HobProblem problem;
  size_t offset;
  uint16_t length; // of the faulty HOB, where it has a header
};

class BrokenHobList : public testing::TestWithParam<BrokenList> {};

TEST_P(BrokenHobList, StopsAtTheFaultyHob) {
  const BrokenList& c = GetParam();
  formats::HobListReader reader(c.bytes.data(), c.bytes.size());
  size_t read = 0;
  for (formats::Hob hob; reader.Next(hob);) {
    EXPECT_LT(hob.Offset, c.offset);
    ++read;
  }
  EXPECT_FALSE(reader.Ended());
  EXPECT_EQ(reader.Error().Problem, c.problem);
  EXPECT_EQ(reader.Error().Offset, c.offset);
  EXPECT_EQ(reader.Error().Length, c.length);
  // A fault at 56 has one good PHIT before it, a fault at 0 has nothing.
  EXPECT_EQ(read, c.offset == 0 ? 0u : 1u);
}

using formats::HobProblem;

// A zero length that went unchecked would leave the reader on the same HOB for good.
// GuidHobWithoutItsName has all its 20 bytes but needs 24, and TruncatedGuidHob claims 48 where 8
// are left. The length reported is 0 wherever no whole header is left, even in HalfAHeader, whose
// third byte is 56.
INSTANTIATE_TEST_SUITE_P(
    Lists, BrokenHobList,
    testing::Values(BrokenList{"Empty", {}, HobProblem::NoRoomForHeader, 0, 0},
                    BrokenList{"HalfAHeader", {1, 0, 56}, HobProblem::NoRoomForHeader, 0, 0},
                    BrokenList{"NoPhit", Join({GuidHob(0), End()}), HobProblem::NotPhit, 0, 24},
                    BrokenList{"ShortPhit", Join({WholeHob(pi::EFI_HOB_TYPE_HANDOFF, 48), End()}),
                               HobProblem::LengthBelowHeader, 0, 48},
                    BrokenList{"PhitPastTheBytes",
                               Join({Hob(pi::EFI_HOB_TYPE_HANDOFF, 0x1000, 48)}),
                               HobProblem::LengthPastEnd, 0, 0x1000},
                    BrokenList{"NoEnd", Phit(), HobProblem::NoRoomForHeader, 56, 0},
                    BrokenList{"HalfAnEnd", Join({Phit(), {0xFF, 0xFF, 8}}),
                               HobProblem::NoRoomForHeader, 56, 0},
                    BrokenList{"ZeroLength", Join({Phit(), Hob(2, 0, 0), End()}),
                               HobProblem::LengthBelowHeader, 56, 0},
                    BrokenList{"GuidHobWithoutItsName", Join({Phit(), Hob(4, 20, 12), End()}),
                               HobProblem::LengthBelowHeader, 56, 20},
                    BrokenList{"TruncatedGuidHob", Join({Phit(), Hob(4, 48, 0)}),
                               HobProblem::LengthPastEnd, 56, 48},
                    BrokenList{"ShortEnd", Join({Phit(), Hob(0xFFFF, 4, 0)}),
                               HobProblem::LengthBelowHeader, 56, 4}),
    [](const testing::TestParamInfo<BrokenList>& info) { return info.param.name; });

// To a run the end HOB is one more HOB: it takes 100 to 107, and the GUID HOB follows at 108.
// Using up the bytes exactly is a normal finish here, where a list without its end HOB gives
// NoRoomForHeader.
TEST(HobRun, ReadsEveryHobOfItsBytesWithOffsetsFromItsOriginAndNoRuleForTheEnd) {
  const Bytes bytes = Join({End(), GuidHob(1)});
  formats::HobRun run(bytes.data(), bytes.size(), 100);
  std::vector<formats::Hob> hobs;
  for (formats::Hob hob; run.Next(hob);) {
    hobs.push_back(hob);
  }
  EXPECT_FALSE(run.Error());
  ASSERT_EQ(hobs.size(), 2u);
  EXPECT_EQ(hobs[0].Offset, 100u);
  EXPECT_EQ(hobs[1].Offset, 108u);
  EXPECT_EQ(hobs[1].Length, 25);
}

TEST(HobRun, StopsAtTheFirstHobThatDoesNotFitItsBytes) {
  // The first HOB's 24 bytes put the second at 124, where it claims 16 bytes but has only its
  // 8-byte header.
  const Bytes bytes = Join({GuidHob(0), Hob(2, 16, 0)});
  formats::HobRun run(bytes.data(), bytes.size(), 100);
  size_t read = 0;
  for (formats::Hob hob; run.Next(hob);) {
    ++read;
  }
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(run.Error().Problem, HobProblem::LengthPastEnd);
  EXPECT_EQ(run.Error().Offset, 124u);
}

TEST(HobHeaderLength, IsThePhitsTheGuidHobsOrTheGenericHeader) {
  EXPECT_EQ(formats::HobHeaderLength(pi::EFI_HOB_TYPE_HANDOFF), 56);
  EXPECT_EQ(formats::HobHeaderLength(pi::EFI_HOB_TYPE_GUID_EXTENSION), 24);
  EXPECT_EQ(formats::HobHeaderLength(pi::EFI_HOB_TYPE_MEMORY_POOL), 8);
  EXPECT_EQ(formats::HobHeaderLength(pi::EFI_HOB_TYPE_END_OF_HOB_LIST), 8);
}

} // namespace
