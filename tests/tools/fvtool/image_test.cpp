// The two image forms: the TE form of a PE32 loads to the same bytes, rebasing in place moves
// every relocated address once, its check catches each way a rebase can go wrong, and what no
// rebase can apply soundly is refused (tests/formats has the readers' refusals).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "pi/pe_coff.h"
#include "pi/te_image.h"
#include "tests/common/firmware_fixtures.h"
#include "tools/fvtool/image/image_loader.h"
#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/rebase.h"
#include "tools/fvtool/image/relocations.h"
#include "tools/fvtool/image/te_writer.h"

namespace fvtool {
namespace {

using firmware_test::MakeTestPe32;
namespace test = firmware_test;

// What must be added to an RVA to get its offset in the TE file. The 40-byte TE header takes the
// place of everything before the section table, so data moves towards the start and the value is
// negative. In the PE32 the RVA is the offset itself.
constexpr int64_t TeShift = int64_t{sizeof(pi::EFI_TE_IMAGE_HEADER)} - test::TestSectionTable;

// Reads the 32-bit value at an offset, the width of a HIGHLOW relocation site.
uint32_t Word(ByteView bytes, uint64_t offset) {
  return ReadAt<uint32_t>(bytes, offset, "word");
}

TEST(TeForm, KeepsTheSectionsRvasAndImageBaseAndStripsTheHeaders) {
  const Bytes pe32 = MakeTestPe32();
  const Bytes te = MakeTe(pe32);
  const formats::Image image = ReadImage(te);
  EXPECT_EQ(image.Format, formats::ImageFormat::Te);
  EXPECT_EQ(image.ImageBase, test::TestImageBase);
  EXPECT_EQ(image.EntryPoint, test::TestEntryPoint);
  EXPECT_EQ(image.BaseOffset, TeShift);
  EXPECT_EQ(te.size(), pe32.size() - test::TestSectionTable + sizeof(pi::EFI_TE_IMAGE_HEADER));
  EXPECT_EQ(ReadRelocations(image).size(), std::size(test::TestRelocationSites));
  // The fixture builds its own TE form, so this compares two separate constructions byte for byte.
  EXPECT_EQ(te, test::MakeTestTe(pe32));
}

// Loaded as a loader does at the same base, both forms hold the same bytes past the headers.
TEST(TeForm, LoadsToTheBytesOfThePe32AtTheSameBase) {
  const Bytes pe32 = MakeTestPe32();
  const Bytes te = MakeTe(pe32);
  // The first base is the one the image was linked at, where relocation changes nothing; the
  // others make every relocated address move.
  for (uint64_t base : {uint64_t{test::TestImageBase}, uint64_t{0x00800000}, uint64_t{0x1000}}) {
    SCOPED_TRACE(base);
    const LoadedImage from_pe32 = LoadImage(pe32, base);
    // LoadImage takes the address of the file's first byte, which for a TE is not the image base.
    // TeShift is negative, so subtracting it places the file above the base; the unsigned
    // conversion wraps and the subtraction wraps back.
    const LoadedImage from_te = LoadImage(te, base - uint64_t(TeShift));
    ASSERT_EQ(from_te.base, from_pe32.base);
    // A TE image ends with its last section; the PE32's SizeOfImage may round that up.
    ASSERT_LE(from_te.memory.size(), from_pe32.memory.size());
    // Sections start at 0x1C0. The bytes before that are headers, which differ between the two
    // forms.
    EXPECT_TRUE(std::equal(from_te.memory.begin() + 0x1C0, from_te.memory.end(),
                           from_pe32.memory.begin() + 0x1C0));
    EXPECT_TRUE(std::all_of(from_pe32.memory.begin() + int64_t(from_te.memory.size()),
                            from_pe32.memory.end(), [](uint8_t b) { return b == 0; }));
    // The first site points at RVA 0x200, so its word must follow the base: loaded at 0x1000 it
    // reads 0x1200.
    EXPECT_EQ(Word(from_te.memory, test::TestRelocationSites[0]), base + 0x200);
  }
}

// An image form and the place in memory where its file is to be executed.
struct RebaseCase {
  const char* name;
  std::function<Bytes()> image;
  uint64_t address; // of the file's first byte
};

class RebaseInPlaceTest : public testing::TestWithParam<RebaseCase> {};

// The rebased file, read in place at its address, holds what a loader makes of the original
// there; the check accepts it.
TEST_P(RebaseInPlaceTest, HoldsWhatALoaderMakesOfTheOriginalAtThatAddress) {
  const Bytes original = GetParam().image();
  const uint64_t address = GetParam().address;
  const Bytes rebased = RebaseInPlace(original, address);
  EXPECT_NO_THROW(VerifyRebase(original, rebased, address));
  const LoadedImage expected = LoadImage(original, address);
  // The rebased image already carries this base, so loading it here moves nothing and shows the
  // file's own bytes.
  const LoadedImage in_place = LoadImage(rebased, address);
  EXPECT_EQ(ReadImage(rebased).ImageBase, expected.base);
  EXPECT_TRUE(std::equal(in_place.memory.begin() + 0x1C0, in_place.memory.end(),
                         expected.memory.begin() + 0x1C0));
  for (uint32_t site : test::TestRelocationSites) {
    // Turns the site's RVA into a file offset; BaseOffset is 0 for a PE32 and negative for a TE.
    const uint64_t at = uint64_t(int64_t{site} + ReadImage(original).BaseOffset);
    // Takes the old base out and puts the new one in. For the PE32 at 0xFFF00100, the first site's
    // word, the old base plus 0x200, becomes 0xFFF00300.
    EXPECT_EQ(Word(rebased, at), Word(original, at) - test::TestImageBase + expected.base);
  }
}

// The third case moves the image below its linked base, so the difference is negative and the
// 32-bit additions have to wrap correctly.
INSTANTIATE_TEST_SUITE_P(
    Forms, RebaseInPlaceTest,
    testing::Values(RebaseCase{"Pe32InFlash", [] { return MakeTestPe32(); }, 0xFFF00100},
                    RebaseCase{"TeInFlash", [] { return MakeTe(MakeTestPe32()); }, 0xFFF000C8},
                    RebaseCase{"Pe32BelowItsBase", [] { return MakeTestPe32(); }, 0x2000}),
    [](const auto& info) { return info.param.name; });

// One fault put into a correct rebase, and a part of the message that must report it.
struct BrokenRebase {
  const char* name;
  std::function<void(Bytes& rebased)> damage;
  const char* message;
};

class VerifyRebaseTest : public testing::TestWithParam<BrokenRebase> {};

TEST_P(VerifyRebaseTest, FindsTheFault) {
  constexpr uint64_t address = 0xFFF00100;
  const Bytes original = MakeTestPe32();
  // The damage starts from a correct result, so the one fault is the only thing the check can
  // object to.
  Bytes rebased = RebaseInPlace(original, address);
  GetParam().damage(rebased);
  try {
    VerifyRebase(original, rebased, address);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

// The amount each address moves when the PE32 goes to 0xFFF00100. It must agree with the address
// used in FindsTheFault, or the damage below would no longer mean applied twice or not applied.
constexpr uint32_t Delta = 0xFFF00100 - test::TestImageBase;
// The DOS header is 0x40 bytes, the PE signature 4 and the file header 20; ImageBase lies 28 bytes
// into the PE32 optional header, so the field is at 0x74.
constexpr uint32_t ImageBaseField = 0x40 + 4 + 20 + 28;

// 0x1D0 and 0x204 are relocated words: adding Delta moves one a second time, and subtracting it
// restores the other's original value. Byte 0x1C4 belongs to no relocation site, so no rebase may
// change it.
INSTANTIATE_TEST_SUITE_P(
    Faults, VerifyRebaseTest,
    testing::Values(
        BrokenRebase{"AppliedTwice",
                     [](Bytes& r) { WriteAt(std::span(r), 0x1D0, Word(r, 0x1D0) + Delta); },
                     "moved once it is"},
        BrokenRebase{"NotApplied",
                     [](Bytes& r) { WriteAt(std::span(r), 0x204, Word(r, 0x204) - Delta); },
                     "at RVA 0x204"},
        BrokenRebase{"StrayByteChanged", [](Bytes& r) { r[0x1C4] ^= 1; }, "byte 0x1C4"},
        BrokenRebase{"ImageBaseKept",
                     [](Bytes& r) { WriteAt(std::span(r), ImageBaseField, test::TestImageBase); },
                     "ImageBase"}),
    [](const auto& info) { return info.param.name; });

// An address reached by two relocation entries would move twice: the image is refused.
TEST(VerifyRebase, RefusesOverlappingRelocationSites) {
  // A HIGHLOW entry covers four bytes, so the extra one at 0x1D2 shares 0x1D2 and 0x1D3 with the
  // word at 0x1D0.
  const Bytes original =
      MakeTestPe32({{static_cast<uint16_t>(pi::EFI_IMAGE_REL_BASED_HIGHLOW << 12 | 0x1D2)}});
  Bytes rebased = original;
  // The steps are done by hand because RebaseInPlace refuses this image itself, and here
  // VerifyRebase has to be the one to refuse it.
  ApplyRelocations(rebased, 0, ReadRelocations(ReadImage(original)), Delta);
  // Sets the header to the new base so that a stale ImageBase cannot be the reason for the
  // refusal.
  WriteAt(std::span(rebased), ImageBaseField, 0xFFF00100u);
  EXPECT_THROW(VerifyRebase(original, rebased, 0xFFF00100), FormatError);
}

// An image RebaseInPlace must refuse, and a part of the message that says why.
struct BrokenImage {
  const char* name;
  std::function<Bytes()> image;
  const char* message;
};

class MalformedImageTest : public testing::TestWithParam<BrokenImage> {};

TEST_P(MalformedImageTest, IsRefusedWithWhatIsWrong) {
  const Bytes image = GetParam().image();
  try {
    RebaseInPlace(image, 0xFFF00100);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

// Works on its own copy of the image and overwrites one 32-bit field in it.
Bytes Changed(Bytes image, uint64_t offset, uint32_t value) {
  WriteAt(std::span(image), offset, value);
  return image;
}

// The header of the third section, after two headers of 40 bytes each.
constexpr uint32_t RelocSectionHeader = test::TestSectionHeader + 2 * 40;

// Each image but the first is the good PE32 with one thing wrong, so the message can be tied to
// that defect. The value 0x5 lies below the image base and so cannot be an address within the
// image.
INSTANTIATE_TEST_SUITE_P(
    Images, MalformedImageTest,
    testing::Values(
        BrokenImage{"NoSignature", [] { return Bytes(64, 0); }, "not a PE32 or TE image"},
        BrokenImage{"UnsupportedRelocation",
                    [] { return MakeTestPe32({{static_cast<uint16_t>(5 << 12 | 0x1E8)}}); },
                    "neither HIGHLOW nor DIR64"},
        BrokenImage{"OverlappingRelocationSites",
                    [] {
                      return MakeTestPe32(
                          {{static_cast<uint16_t>(pi::EFI_IMAGE_REL_BASED_HIGHLOW << 12 | 0x1D2)}});
                    },
                    "overlap"},
        BrokenImage{"AddressOutsideTheImage",
                    [] { return Changed(MakeTestPe32(), test::TestRelocationSites[1], 0x5); },
                    "does not point into the image"},
        BrokenImage{"DataOnlyInMemory",
                    [] {
                      // VirtualSize is at offset 8 of a section header and SizeOfRawData at 16.
                      // With 0x20 bytes in memory and 0x10 in the file, the last 16 would exist
                      // only after loading, which an image run in place never gets.
                      Bytes image = Changed(MakeTestPe32(), RelocSectionHeader + 8, 0x20);
                      return Changed(image, RelocSectionHeader + 16, 0x10);
                    },
                    "cannot execute in place"}),
    [](const auto& info) { return info.param.name; });

TEST(RebaseInPlace, RefusesABaseThatPutsAPe32AboveFourGiB) {
  // The base itself fits in 32 bits, but the headers alone reach 0x1C0 bytes further, to
  // 0x1000000C0.
  EXPECT_THROW(RebaseInPlace(MakeTestPe32(), 0xFFFFFF00), FormatError);
}

} // namespace
} // namespace fvtool
