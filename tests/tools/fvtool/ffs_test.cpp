// The PEIM's FFS file: what it holds, where its image's base falls, its checksums and State,
// the dependency expression both ways, and the refusal of malformed files and expressions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pi/ffs.h"
#include "pi/ffs_sections.h"
#include "pi/guids.h"
#include "tests/tools/fvtool/test_files.h"
#include "tests/tools/fvtool/test_images.h"
#include "tools/fvtool/ffs/depex.h"
#include "tools/fvtool/ffs/ffs_reader.h"
#include "tools/fvtool/ffs/peim_file.h"
#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/te_writer.h"

namespace fvtool {
namespace {

using test::MakeTestPe32;
using test::ModuleContents;

struct ImageForm {
  const char* name;
  std::function<Bytes()> image;
  uint8_t section_type;
};

class PeimFileTest : public testing::TestWithParam<ImageForm> {};

TEST_P(PeimFileTest, HoldsTheSectionsInOrderWithTheImageUnchanged) {
  const Bytes image = GetParam().image();
  const Bytes file = MakePeimFile(ModuleContents(image));
  const FfsFile read = ReadFfsFile(file, true);
  EXPECT_EQ(read.name, pi::guids::MeasuredBootPeiFile);
  EXPECT_EQ(read.type, pi::EFI_FV_FILETYPE_PEIM);
  EXPECT_EQ(read.size, file.size());
  EXPECT_EQ(read.state, FileState::Valid);
  EXPECT_EQ(file[offsetof(pi::EFI_FFS_FILE_HEADER, State)], 0xF8); // erase polarity 1
  EXPECT_NE(read.attributes & pi::FFS_ATTRIB_CHECKSUM, 0);
  std::vector<uint8_t> types;
  for (const FfsSection& section : read.sections) {
    if (section.type != pi::EFI_SECTION_RAW) {
      types.push_back(section.type);
    }
  }
  EXPECT_EQ(types, (std::vector<uint8_t>{pi::EFI_SECTION_PEI_DEPEX, GetParam().section_type,
                                         pi::EFI_SECTION_USER_INTERFACE, pi::EFI_SECTION_VERSION}));
  const ByteView data = ByteView(file).subspan(read.header_size);
  for (const FfsSection& section : read.sections) {
    const ByteView body = data.subspan(section.BodyOffset(), section.BodySize());
    if (section.type == GetParam().section_type) {
      EXPECT_TRUE(std::equal(body.begin(), body.end(), image.begin(), image.end()));
    }
    if (section.type == pi::EFI_SECTION_PEI_DEPEX) {
      EXPECT_EQ(DecodePeiDepex(body), (std::vector<std::string>{"PUSH EFI_PEI_PCD_PPI",
                                                                "PUSH TokenPcdPpi", "AND", "END"}));
    }
  }
}

// The file's data alignment and the image's place in it keep the image's base (for TE its header
// plus 40 minus StrippedSize) on the requested boundary wherever a volume honouring the
// alignment puts the file.
TEST_P(PeimFileTest, KeepsTheImageBaseAlignedForEveryRequestedAlignment) {
  for (uint32_t alignment : {16u, 32u, 64u, 4096u}) {
    SCOPED_TRACE(alignment);
    PeimFileContents contents = ModuleContents(GetParam().image());
    contents.image_alignment = alignment;
    const FfsFile read = ReadFfsFile(MakePeimFile(contents), true);
    EXPECT_EQ(read.data_alignment % alignment, 0u);
    const ExecutableImage image = ReadImage(contents.image);
    for (const FfsSection& section : read.sections) {
      if (section.type == GetParam().section_type) {
        EXPECT_EQ((int64_t{section.BodyOffset()} + image.base_offset) % alignment, 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PeimFileTest,
    testing::Values(ImageForm{"Te", [] { return MakeTe(MakeTestPe32()); }, pi::EFI_SECTION_TE},
                    ImageForm{"Pe32", [] { return MakeTestPe32(); }, pi::EFI_SECTION_PE32}),
    [](const auto& info) { return info.param.name; });

TEST(PeimFile, Needs128ByteFileAlignmentForA32ByteImage) {
  const FfsFile read = ReadFfsFile(MakePeimFile(ModuleContents(MakeTestPe32())), true);
  EXPECT_EQ(read.data_alignment, 128u); // the smallest PI value that is a multiple of 32
}

struct BrokenFile {
  const char* name;
  std::function<void(Bytes& file)> damage;
  bool repair; // recompute the checksums after the damage
  const char* message;
};

class MalformedFfsFileTest : public testing::TestWithParam<BrokenFile> {};

TEST_P(MalformedFfsFileTest, IsRefusedWithWhatIsWrong) {
  Bytes file = MakePeimFile(ModuleContents(MakeTe(MakeTestPe32())));
  GetParam().damage(file);
  if (GetParam().repair) {
    test::RepairFileChecksums(file, 0);
  }
  try {
    ReadFfsFile(file, true);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

constexpr uint32_t SizeField = offsetof(pi::EFI_FFS_FILE_HEADER, Size);
constexpr uint32_t FirstSection = sizeof(pi::EFI_FFS_FILE_HEADER); // the PEI_DEPEX section

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFfsFileTest,
    testing::Values(
        BrokenFile{"HeaderChecksum", [](Bytes& f) { f[0] ^= 1; }, false, "bad header checksum"},
        BrokenFile{"DataChecksum", [](Bytes& f) { f[f.size() - 1] ^= 1; }, false,
                   "bad data checksum"},
        BrokenFile{"Truncated", [](Bytes& f) { f.resize(f.size() - 8); }, false, "truncated"},
        BrokenFile{"SmallerThanItsHeader", [](Bytes& f) { f[SizeField] = 8, f[SizeField + 1] = 0; },
                   true, "smaller than its header"},
        BrokenFile{"UnknownFileType",
                   [](Bytes& f) { f[offsetof(pi::EFI_FFS_FILE_HEADER, Type)] = 0x40; }, true,
                   "unknown file type 0x40"},
        BrokenFile{"IncompleteState",
                   [](Bytes& f) { f[offsetof(pi::EFI_FFS_FILE_HEADER, State)] = 0xFE; }, false,
                   "incomplete"},
        BrokenFile{"UnknownSectionType", [](Bytes& f) { f[FirstSection + 3] = 0x1A; }, true,
                   "unknown section type 0x1A"},
        BrokenFile{"SectionOverlapsTheFileEnd", [](Bytes& f) { f[FirstSection + 1] = 0x10; }, true,
                   "overlaps the end of its file"},
        BrokenFile{"SectionSmallerThanItsHeader",
                   [](Bytes& f) { f[FirstSection] = 2, f[FirstSection + 1] = 0; }, true,
                   "smaller than its header"}),
    [](const auto& info) { return info.param.name; });

TEST(PeiDepex, EncodesEachPpiPushedAndJoinedByAnd) {
  const pi::Guid a = pi::guids::EFI_PEI_PCD_PPI;
  const pi::Guid b = pi::guids::TokenPcdPpi;
  const Bytes expression = EncodePeiDepex({a, b});
  ASSERT_EQ(expression.size(), 2 * 17 + 2u);
  EXPECT_EQ(expression[0], pi::EFI_DEP_PUSH);
  EXPECT_EQ(ReadAt<pi::Guid>(expression, 1, "guid"), a);
  EXPECT_EQ(expression[17], pi::EFI_DEP_PUSH);
  EXPECT_EQ(ReadAt<pi::Guid>(expression, 18, "guid"), b);
  EXPECT_EQ(expression[34], pi::EFI_DEP_AND);
  EXPECT_EQ(expression[35], pi::EFI_DEP_END);
}

struct BrokenDepex {
  const char* name;
  Bytes expression;
  const char* message;
};

class MalformedDepexTest : public testing::TestWithParam<BrokenDepex> {};

TEST_P(MalformedDepexTest, IsRefusedWithWhatIsWrong) {
  try {
    DecodePeiDepex(GetParam().expression);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, MalformedDepexTest,
    testing::Values(
        BrokenDepex{"NoEnd", {pi::EFI_DEP_TRUE}, "does not end with END"},
        BrokenDepex{"BytesAfterEnd", {pi::EFI_DEP_TRUE, pi::EFI_DEP_END, 0}, "bytes after END"},
        BrokenDepex{
            "AndWithOneOperand", {pi::EFI_DEP_TRUE, pi::EFI_DEP_AND}, "AND without its operands"},
        BrokenDepex{"TwoValuesLeft",
                    {pi::EFI_DEP_TRUE, pi::EFI_DEP_TRUE, pi::EFI_DEP_END},
                    "leaves 2 values"},
        BrokenDepex{"BeforeIsDxeOnly", {pi::EFI_DEP_BEFORE}, "not a PEI opcode"},
        BrokenDepex{"TruncatedGuid", {pi::EFI_DEP_PUSH, 1, 2, 3}, "GUID"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace fvtool
