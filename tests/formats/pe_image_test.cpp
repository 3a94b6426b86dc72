// The PE32 and TE image forms: their fields and sections, where a loader finds an RVA's bytes in
// the file, the layout that executes in place, and every malformed image refused at the offset of
// the field that is wrong.
#include <gtest/gtest.h>

#include <functional>

#include "formats/pe_image.h"
#include "pi/te_image.h"
#include "tests/formats/reader_test_support.h"

namespace formats_test {
namespace {

using firmware_test::MakeTestPe32;
using firmware_test::MakeTestTe;
using firmware_test::Put;
using firmware_test::TestOptionalHeader;
using firmware_test::TestSectionHeader;

// The shared fixtures supply one small image in PE32 and in TE form, and many cases patch or cut
// it at a single place. ReadImage or ReadPe32 turns the bytes into an Image or an error. Accepted
// images are compared field by field, asked for an RVA's place in the file, or passed to
// CheckInPlaceLayout; refusals go to ExpectRefusal, which wants the exact offset and a piece of
// the text. The shift below is 40 - 0x138 = -0x110, the number added to an RVA to get its offset
// in the TE file.
constexpr int32_t TeShift = int32_t{sizeof(pi::EFI_TE_IMAGE_HEADER)} - 0x138;
constexpr uint32_t FileHeader = TestOptionalHeader - sizeof(pi::EFI_IMAGE_FILE_HEADER);
constexpr uint32_t SectionHeaderSize = sizeof(pi::EFI_IMAGE_SECTION_HEADER);

// For files that have to be accepted; a refusal fails the test with its text. Input passes a
// pointer into file and no copy, so callers keep the bytes alive while they use the Image.
formats::Image Read(const Bytes& file) {
  const formats::Result<formats::Image> image = formats::ReadImage(Input(file));
  EXPECT_TRUE(image.Ok()) << image.Failure().What;
  return image.Value();
}

TEST(PeImage, ReadsThePe32Headers) {
  const Bytes file = MakeTestPe32();
  const formats::Image image = Read(file);
  EXPECT_EQ(image.Format, formats::ImageFormat::Pe32);
  EXPECT_EQ(image.Machine, pi::EFI_IMAGE_MACHINE_IA32);
  EXPECT_EQ(image.Subsystem, pi::EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER);
  EXPECT_EQ(image.ImageBase, firmware_test::TestImageBase);
  EXPECT_EQ(image.EntryPoint, firmware_test::TestEntryPoint);
  EXPECT_EQ(image.SizeOfImage, firmware_test::TestSizeOfImage);
  EXPECT_EQ(image.HeaderSize, firmware_test::TestHeadersSize);
  EXPECT_EQ(image.BaseOffset, 0);
  // ImageBase lies 28 bytes into a PE32 optional header and is 4 bytes wide; the TE header keeps
  // it in 8.
  EXPECT_EQ(image.ImageBaseField, TestOptionalHeader + 28);
  EXPECT_EQ(image.ImageBaseWidth, 4u);
  EXPECT_EQ(image.SectionTableOffset, firmware_test::TestSectionTable);
  EXPECT_EQ(image.SectionCount, 3u);
  EXPECT_EQ(image.Relocations.VirtualAddress, 0x220u);
  EXPECT_EQ(image.LoadedSize(), file.size());
  const formats::ImageSection text = image.Section(0);
  // The name field has 8 bytes and a terminator only if the name is shorter, as .text is; a name
  // of all 8 could not be compared this way.
  EXPECT_STREQ(reinterpret_cast<const char*>(text.Name), ".text");
  EXPECT_EQ(text.VirtualAddress, 0x1C0u);
  EXPECT_EQ(text.FileOffset, 0x1C0u);
  EXPECT_EQ(text.LoadedFileBytes(), 0x40u);
}

// A TE image keeps the PE32's RVAs and ImageBase; its file starts StrippedSize - 40 bytes after
// RVA 0's place, and it ends where its last section does.
TEST(PeImage, ReadsTheTeFormWithItsShift) {
  const Bytes file = MakeTestTe();
  const formats::Image image = Read(file);
  EXPECT_EQ(image.Format, formats::ImageFormat::Te);
  EXPECT_EQ(image.ImageBase, firmware_test::TestImageBase);
  EXPECT_EQ(image.EntryPoint, firmware_test::TestEntryPoint);
  EXPECT_EQ(image.BaseOffset, TeShift);
  EXPECT_EQ(image.HeaderSize, 40u + 3 * SectionHeaderSize);
  // Taking the shift back out gives 0xA0 + 0x110 = 0x1B0, the RVA just past the last section
  // header.
  EXPECT_EQ(image.HeadersEndRva(), 0x1B0);
  EXPECT_EQ(image.SizeOfImage, 0x230u); // .reloc holds 16 bytes in memory
  EXPECT_EQ(image.ImageBaseField, offsetof(pi::EFI_TE_IMAGE_HEADER, ImageBase));
  EXPECT_EQ(image.ImageBaseWidth, 8u);
  // TeShift is converted to unsigned here, and the sum wraps around to 0x200 - 0x110 = 0xF0.
  EXPECT_EQ(image.Section(1).FileOffset, 0x200u + TeShift);
  EXPECT_EQ(image.Section(1).VirtualAddress, 0x200u);
}

// A range has to lie whole in the headers or in one section. Four bytes at 0x1FC end exactly with
// .text, while at 0x1FE they reach into the section at 0x200 and are refused, although the two
// sections adjoin in the file. 0x1BC starts short of .text and ends inside it, and 16 bytes at
// 0x228 run past the end of .reloc at 0x230.
TEST(PeImage, FindsAnRvasBytesInTheHeadersOrOneSection) {
  const struct {
    uint32_t rva;
    uint32_t length;
    bool found;
    int64_t pe32_offset; // the TE form's is TeShift bytes less
  } cases[] = {{0x40, 4, true, 0x40},    {0x138, 40, true, 0x138}, {0x1D0, 4, true, 0x1D0},
               {0x1FC, 4, true, 0x1FC},  {0x1FE, 4, false, 0},     {0x1BC, 8, false, 0},
               {0x220, 16, true, 0x220}, {0x228, 16, false, 0},    {0x5000, 1, false, 0}};
  const Bytes files[] = {MakeTestPe32(), MakeTestTe()};
  const formats::Image forms[] = {Read(files[0]), Read(files[1])};
  for (const formats::Image& image : forms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << formats::ImageFormatName(image.Format) << " RVA " << c.rva);
      size_t offset = 0;
      // The TE form holds no bytes of the headers it strips.
      const bool stripped = image.Format == formats::ImageFormat::Te && c.rva < 0x110;
      // RVA 0x40 is where the forms differ: the TE file begins at the place of RVA 0x110, so the
      // lookup has to fail there.
      ASSERT_EQ(formats::FileOffsetOfRva(image, c.rva, c.length, offset), c.found && !stripped);
      if (c.found && !stripped) {
        // RVA 0x1D0 is at 0x1D0 in the PE32 file and at 0xC0 in the TE file.
        EXPECT_EQ(int64_t(offset), c.pe32_offset + image.BaseOffset);
      }
    }
  }
}

TEST(PeImage, BothFormsOfTheTestImageExecuteInPlace) {
  // An Error tests false when there is nothing to refuse. The temporary file lasts to the end of
  // the statement, and the Image is not used beyond it.
  EXPECT_FALSE(formats::CheckInPlaceLayout(Read(MakeTestPe32())));
  EXPECT_FALSE(formats::CheckInPlaceLayout(Read(MakeTestTe())));
}

// Works on its own copy, so calls can be nested to change two fields.
Bytes Changed(Bytes image, size_t offset, uint32_t value) {
  Put(image, offset, value);
  return image;
}

// The third header, that of .reloc. Within a section header the size in memory is at 8, the RVA at
// 12, the size in the file at 16 and the file offset at 20.
constexpr uint32_t RelocSectionHeader = TestSectionHeader + 2 * SectionHeaderSize;

// These are valid PE32 images, so ReadPe32 has to accept each before the layout check refuses it.
// The first gives .reloc 0x20 bytes in memory for 0x10 in the file. The second takes its bytes
// from 0x200 though its RVA is 0x220. The third sets the image size to 0x260, more than the file
// has, and is reported at 0 because it concerns the file as a whole.
TEST(PeImage, RefusesWhatCannotExecuteInPlace) {
  const struct {
    const char* name;
    Bytes image;
    Refusal refusal;
  } cases[] = {
      {"DataOnlyInMemory",
       Changed(Changed(MakeTestPe32(), RelocSectionHeader + 8, 0x20), RelocSectionHeader + 16,
               0x10),
       {RelocSectionHeader + 16, "fewer bytes in the file than in memory"}},
      {"SectionApartFromItsRva",
       Changed(MakeTestPe32(), RelocSectionHeader + 20, 0x200),
       {RelocSectionHeader + 20, "apart from its RVA"}},
      {"FileShorterThanTheImage",
       Changed(MakeTestPe32(), TestOptionalHeader + 56, 0x260),
       {0, "shorter than the image"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const formats::Result<formats::Image> image = formats::ReadPe32(Input(c.image));
    ASSERT_TRUE(image.Ok()) << image.Failure().What;
    ExpectRefusal(formats::CheckInPlaceLayout(image.Value()), c.refusal);
  }
}

struct BrokenImage {
  const char* name;
  // A function and not the bytes, so an image is built when its test runs and not while the table
  // is registered.
  std::function<Bytes()> image;
  Refusal refusal;
};

class MalformedImage : public testing::TestWithParam<BrokenImage> {};

TEST_P(MalformedImage, IsRefusedAtTheOffsetOfWhatIsWrong) {
  // The table counts offsets from the start of the image. An offset reported without the origin
  // would be 0x2000 too low and fail.
  constexpr size_t Origin = 0x2000;
  ExpectRefusal(formats::ReadImage(Input(GetParam().image(), Origin)).Failure(),
                {Origin + GetParam().refusal.offset, GetParam().refusal.what});
}

// The sizes passed are smaller than the image; a larger one would append zeros.
Bytes Truncated(Bytes image, size_t size) {
  image.resize(size);
  return image;
}
// The body is that of Changed; the 16-bit parameter is what hands Put a 2-byte value, for fields
// of that width.
Bytes Changed16(Bytes image, size_t offset, uint16_t value) {
  Put(image, offset, value);
  return image;
}
// The test image with its first two section headers swapped.
Bytes SectionsSwapped() {
  Bytes image = MakeTestPe32();
  // Only the headers trade places; the bytes they describe stay put. The table then lists RVA
  // 0x200 before 0x1C0, and the refusal names the RVA field of the second header.
  std::swap_ranges(image.begin() + TestSectionHeader,
                   image.begin() + TestSectionHeader + SectionHeaderSize,
                   image.begin() + TestSectionHeader + SectionHeaderSize);
  return image;
}
Bytes TeChanged16(size_t offset, uint16_t value) {
  return Changed16(MakeTestTe(), offset, value);
}

constexpr uint32_t Optional = TestOptionalHeader;
constexpr uint32_t TeSection = sizeof(pi::EFI_TE_IMAGE_HEADER);

// The offset is that of the field blamed, which need not be the one changed.
// SectionBytesPastTheFile moves .text's bytes to 0x230, and its size field is named.
// SectionsOverlap makes .text 0x50 long, so it ends at 0x210, and the RVA of the next section,
// 0x200, is blamed. Seventeen directories need 96 + 17 * 8 = 232 bytes of optional header. A
// StrippedSize of 0x300 makes the TE shift 40 - 0x300 = -0x2D8, which puts .text, at 0x1C0, below
// offset 0.
INSTANTIATE_TEST_SUITE_P(
    Images, MalformedImage,
    testing::Values(
        BrokenImage{"NoSignature", [] { return Bytes(64, 0); }, {0, "not a PE32 or TE image"}},
        BrokenImage{
            "NoByteForTheSignature", [] { return Bytes(1, 'M'); }, {0, "signature runs past"}},
        BrokenImage{"DosHeaderCut",
                    [] { return Truncated(MakeTestPe32(), 0x20); },
                    {0, "DOS header runs past"}},
        BrokenImage{"PeSignatureBeyondTheFile",
                    [] { return Changed(MakeTestPe32(), 0x3C, 0x1000); },
                    {0x3C, "PE signature runs past"}},
        BrokenImage{"PeSignatureMissing",
                    [] { return Changed(MakeTestPe32(), 0x3C, 0x80); },
                    {0x80, "no PE signature"}},
        BrokenImage{"OptionalHeaderCut",
                    [] { return Truncated(MakeTestPe32(), 0x100); },
                    {FileHeader + 16, "optional header runs past"}},
        BrokenImage{"Pe32Plus",
                    [] { return Changed16(MakeTestPe32(), Optional, 0x20B); },
                    {Optional, "not PE32"}},
        BrokenImage{"OptionalHeaderShort",
                    [] { return Changed16(MakeTestPe32(), FileHeader + 16, 64); },
                    {FileHeader + 16, "shorter than the PE32 fields"}},
        BrokenImage{"MoreDirectoriesThanTheHeaderHolds",
                    [] { return Changed(MakeTestPe32(), Optional + 92, 17); },
                    {Optional + 92, "data directories do not fit"}},
        BrokenImage{"SizeOfHeadersShort",
                    [] { return Changed(MakeTestPe32(), Optional + 60, 0x100); },
                    {Optional + 60, "SizeOfHeaders"}},
        BrokenImage{"SizeOfHeadersBeyondTheFile",
                    [] { return Truncated(MakeTestPe32(), 0x180); },
                    {Optional + 60, "exceeds the image"}},
        BrokenImage{"LargerThanAnFfsFileHolds",
                    [] { return Changed(MakeTestPe32(), Optional + 56, 0x10000000); },
                    {Optional + 56, "larger in memory than an FFS file holds"}},
        BrokenImage{"HeadersLargerThanTheImage",
                    [] { return Changed(MakeTestPe32(), Optional + 56, 0x100); },
                    {Optional + 56, "headers do not fit"}},
        BrokenImage{"SectionBytesPastTheFile",
                    [] { return Changed(MakeTestPe32(), TestSectionHeader + 20, 0x230); },
                    {TestSectionHeader + 16, "run past the end of the file"}},
        BrokenImage{"SectionRawSizePastTheFile",
                    [] { return Changed(MakeTestPe32(), TestSectionHeader + 16, 0x100000); },
                    {TestSectionHeader + 16, "run past the end of the file"}},
        BrokenImage{"SectionBytesInTheHeaders",
                    [] { return Changed(MakeTestPe32(), TestSectionHeader + 20, 0x100); },
                    {TestSectionHeader + 20, "overlap the image headers"}},
        BrokenImage{"SectionInTheHeadersPlace",
                    [] { return Changed(MakeTestPe32(), TestSectionHeader + 12, 0x100); },
                    {TestSectionHeader + 12, "place of the image headers"}},
        BrokenImage{"SectionsOverlap",
                    [] { return Changed(MakeTestPe32(), TestSectionHeader + 8, 0x50); },
                    {TestSectionHeader + SectionHeaderSize + 12, "overlap in memory"}},
        BrokenImage{"SectionsOutOfOrder",
                    SectionsSwapped,
                    {TestSectionHeader + SectionHeaderSize + 12, "not in address order"}},
        BrokenImage{"SectionBeyondTheImage",
                    [] { return Changed(MakeTestPe32(), Optional + 56, 0x228); },
                    {RelocSectionHeader + 12, "ends beyond the image size"}},
        BrokenImage{"EntryOutside",
                    [] { return Changed(MakeTestPe32(), Optional + 16, 0x900); },
                    {Optional + 16, "entry point"}},
        BrokenImage{"DirectoryOutside",
                    [] { return Changed(MakeTestPe32(), Optional + 96 + 5 * 8, 0x7FFFFF00); },
                    {Optional + 96, "data directory lies outside"}},
        BrokenImage{
            "TeHeaderCut", [] { return Truncated(MakeTestTe(), 30); }, {0, "TE header runs past"}},
        BrokenImage{"TeStrippedTooSmall",
                    [] { return TeChanged16(offsetof(pi::EFI_TE_IMAGE_HEADER, StrippedSize), 8); },
                    {6, "StrippedSize is smaller"}},
        BrokenImage{"TeSectionTableCut",
                    [] { return Truncated(MakeTestTe(), 40 + 2 * SectionHeaderSize); },
                    {4, "TE section table runs past"}},
        BrokenImage{
            "TeSectionBeforeTheFile",
            [] { return TeChanged16(offsetof(pi::EFI_TE_IMAGE_HEADER, StrippedSize), 0x300); },
            {TeSection + 20, "before the start of the file"}},
        BrokenImage{"TeLargerThanAnFfsFileHolds",
                    [] {
                      Bytes te = MakeTestTe();
                      // A TE header has no field for the image size, which comes from the end of
                      // the last section, here 0x220 + 0x7F000000. The refusal is therefore placed
                      // at 0 and not at a size field.
                      Put(te, TeSection + 2 * SectionHeaderSize + 8, 0x7F000000u);
                      return te;
                    },
                    {0, "larger in memory than an FFS file holds"}},
        BrokenImage{"TeEntryOutside",
                    [] {
                      Bytes te = MakeTestTe();
                      // The image ends at 0x230, so this is the first RVA outside it.
                      Put(te, offsetof(pi::EFI_TE_IMAGE_HEADER, AddressOfEntryPoint), 0x230u);
                      return te;
                    },
                    {8, "entry point"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace formats_test
