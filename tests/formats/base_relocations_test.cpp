// Base relocations: the sites of the test image in directory order in both forms, the 64-bit
// form, and every malformed directory refused at the offset of its entry or block.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "formats/base_relocations.h"
#include "tests/formats/reader_test_support.h"

namespace formats_test {
namespace {

using firmware_test::MakeTestPe32;
using firmware_test::Put;
using firmware_test::TestRelocationBlock;

// 0x220 plus the 8-byte block header gives 0x228, the file offset of the first 2-byte entry in the
// PE32 form.
constexpr uint32_t FirstEntry = TestRelocationBlock + sizeof(pi::EFI_IMAGE_BASE_RELOCATION);
// Four entries of 2 bytes further on, at 0x230.
constexpr uint32_t ExtraEntry = FirstEntry + 4 * 2; // after the three sites and the padding
// Section headers are 40 bytes each and .reloc's is the third, so this is 0x138 + 80 = 0x188.
constexpr uint32_t RelocSectionHeader = firmware_test::TestSectionHeader + 2 * 40;
// In a PE32 optional header the data directories start after 96 bytes, 8 bytes each, and base
// relocations have index 5: 0x58 + 96 + 40 = 0xE0. The RVA comes first, the size 4 bytes later.
constexpr uint32_t RelocationDirectory = firmware_test::TestOptionalHeader + 96 + 5 * 8;

// Walks all relocations of `file` and hands out the walk's error, which is taken only after the
// loop because a malformed entry shows up during iteration. The image itself has to be readable,
// so a broken directory must still get past ReadImage.
std::vector<formats::Relocation> Walk(const Bytes& file, formats::Error* error) {
  const formats::Result<formats::Image> image = formats::ReadImage(Input(file));
  EXPECT_TRUE(image.Ok()) << image.Failure().What;
  formats::RelocationWalk walk(image.Value());
  std::vector<formats::Relocation> relocations;
  for (const formats::Relocation& relocation : walk) {
    relocations.push_back(relocation);
  }
  *error = walk.TakeError();
  return relocations;
}

// Packs the type into the top four bits above a 12-bit page offset: type 3 at 0x23E gives 0x323E.
// A larger offset would spill into the type.
uint16_t Entry(uint16_t type, uint16_t offset) {
  return static_cast<uint16_t>(type << pi::EFI_IMAGE_REL_BASED_TYPE_SHIFT | offset);
}

TEST(RelocationWalk, YieldsTheSitesInDirectoryOrderWithoutPadding) {
  const Bytes forms[] = {MakeTestPe32(), firmware_test::MakeTestTe()};
  for (const Bytes& file : forms) {
    // The expected offsets are those of the PE32 file, so the TE form needs a correction. Its
    // 40-byte header replaces the first 0x138 bytes, which moves the first entry from 0x228 to
    // 0x118, a shift of -272.
    const int64_t shift = formats::ReadImage(Input(file)).Value().BaseOffset;
    formats::Error error;
    const std::vector<formats::Relocation> relocations = Walk(file, &error);
    ASSERT_FALSE(error) << error.What;
    ASSERT_EQ(relocations.size(), std::size(firmware_test::TestRelocationSites));
    for (size_t i = 0; i < relocations.size(); ++i) {
      EXPECT_EQ(relocations[i].Rva, firmware_test::TestRelocationSites[i]);
      EXPECT_EQ(relocations[i].Type, pi::EFI_IMAGE_REL_BASED_HIGHLOW);
      EXPECT_EQ(relocations[i].Width(), 4u);
      EXPECT_EQ(int64_t(relocations[i].Offset), FirstEntry + 2 * int64_t(i) + shift);
    }
  }
}

// The added entry follows the block's padding entry, so the walk has to pass over padding and not
// end there. The three HIGHLOW sites come first, which puts the new one at index 3.
TEST(RelocationWalk, TakesTheSixtyFourBitForm) {
  formats::Error error;
  const std::vector<formats::Relocation> relocations =
      Walk(MakeTestPe32({{Entry(pi::EFI_IMAGE_REL_BASED_DIR64, 0x208)}}), &error);
  ASSERT_FALSE(error) << error.What;
  ASSERT_EQ(relocations.size(), 4u);
  EXPECT_EQ(relocations[3].Rva, 0x208u);
  EXPECT_EQ(relocations[3].Width(), 8u);
}

TEST(RelocationWalk, AnImageWithoutTheDirectoryHasNone) {
  Bytes file = MakeTestPe32();
  Put(file, RelocationDirectory, pi::EFI_IMAGE_DATA_DIRECTORY{0, 0});
  formats::Error error;
  EXPECT_TRUE(Walk(file, &error).empty());
  EXPECT_FALSE(error);
}

// A malformed image with the refusal expected for it, an offset and a piece of the message. The
// image is a function, so it is built when its test runs and not when the cases are registered.
struct BrokenRelocations {
  const char* name;
  std::function<Bytes()> image;
  Refusal refusal;
};

class MalformedRelocations : public testing::TestWithParam<BrokenRelocations> {};

TEST_P(MalformedRelocations, AreRefusedAtTheOffsetOfTheirEntryOrBlock) {
  formats::Error error;
  // The relocations read before the fault are dropped, as only the error matters here.
  Walk(GetParam().image(), &error);
  ExpectRefusal(error, GetParam().refusal);
}

// Takes the image by value and returns it with the four bytes at `offset` replaced.
Bytes Changed(Bytes image, size_t offset, uint32_t value) {
  Put(image, offset, value);
  return image;
}

// The image ends at 0x240 and its headers at 0x1C0. A page RVA of 0x1000 moves the first site to
// 0x11D0, a 4-byte site at 0x23E would end at 0x242, and one at 0x58 lies in the headers. Block
// sizes are written 4 bytes into the block, after its page RVA.
INSTANTIATE_TEST_SUITE_P(
    Directories, MalformedRelocations,
    testing::Values(
        BrokenRelocations{"UnsupportedType",
                          [] { return MakeTestPe32({{Entry(5, 0x1E8)}}); },
                          {ExtraEntry, "neither HIGHLOW nor DIR64"}},
        BrokenRelocations{"SiteOutsideTheImage",
                          [] { return Changed(MakeTestPe32(), TestRelocationBlock, 0x1000); },
                          {FirstEntry, "outside the image"}},
        BrokenRelocations{"SiteAcrossTheImagesEnd",
                          [] { return MakeTestPe32({{Entry(3, 0x23E)}}); },
                          {ExtraEntry, "outside the image"}},
        BrokenRelocations{"SiteInTheHeaders",
                          [] { return MakeTestPe32({{Entry(3, 0x58)}}); },
                          {ExtraEntry, "in the image headers"}},
        BrokenRelocations{"BlockLongerThanTheDirectory",
                          [] { return Changed(MakeTestPe32(), TestRelocationBlock + 4, 0x40); },
                          {TestRelocationBlock + 4, "bad size"}},
        BrokenRelocations{"BlockOfOddSize",
                          [] { return Changed(MakeTestPe32(), TestRelocationBlock + 4, 15); },
                          {TestRelocationBlock + 4, "bad size"}},
        BrokenRelocations{"BlockShorterThanItsHeader",
                          [] { return Changed(MakeTestPe32(), TestRelocationBlock + 4, 4); },
                          {TestRelocationBlock + 4, "bad size"}},
        // A directory of 20 bytes holds the block of 16 and 4 bytes, too few for another.
        BrokenRelocations{"BlockHeaderCut",
                          [] {
                            // The 4 bytes left over start at 0x230, where a block header would
                            // need 8.
                            Bytes image = Changed(MakeTestPe32(), RelocationDirectory + 4, 20);
                            // Sets .reloc's virtual size to 0x20, so that the section covers the
                            // 20-byte directory and the walk gets as far as the cut header.
                            return Changed(image, RelocSectionHeader + 8, 0x20);
                          },
                          {TestRelocationBlock + 16, "runs past its directory"}},
        BrokenRelocations{"DirectoryNotInTheFile",
                          [] { return Changed(MakeTestPe32(), RelocationDirectory, 0x230); },
                          {0, "not in the image's bytes"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace formats_test
