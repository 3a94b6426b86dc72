// The PEIM's FFS file: what it holds, where its image's base falls, its checksums and State, the
// dependency expression both ways, and fvtool's reader reporting what the format readers refuse
// (tests/formats has their every case).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pi/ffs.h"
#include "pi/ffs_sections.h"
#include "pi/guids.h"
#include "tests/common/firmware_fixtures.h"
#include "tests/tools/fvtool/test_files.h"
#include "tools/fvtool/ffs/depex.h"
#include "tools/fvtool/ffs/ffs_reader.h"
#include "tools/fvtool/ffs/peim_file.h"
#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/te_writer.h"

namespace fvtool {
namespace {

using firmware_test::MakeTestPe32;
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
  EXPECT_EQ(read.state, formats::FileState::Valid);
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
    const formats::Image image = ReadImage(contents.image);
    for (const FfsSection& section : read.sections) {
      if (section.type == GetParam().section_type) {
        EXPECT_EQ((int64_t{section.BodyOffset()} + image.BaseOffset) % alignment, 0);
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

// fvtool's reader takes the format readers' refusals of the file, its sections and their
// contents, with the offset.
TEST(ReadFfsFile, ReportsWhatTheFormatReadersRefuseWithTheOffset) {
  constexpr uint32_t FirstSection = sizeof(pi::EFI_FFS_FILE_HEADER); // the PEI_DEPEX section
  const Bytes pristine = MakePeimFile(ModuleContents(MakeTe(MakeTestPe32())));
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
    bool repair; // recompute the checksums after the damage
    const char* message;
  };
  const Case cases[] = {
      {"HeaderChecksum", 0, 0x78, false,
       "at offset 0x0: FFS file header checksum does not sum to zero"},
      {"UnknownSectionType", FirstSection + 3, 0x1A, true,
       "at offset 0x1B: section type is not one PI defines"},
      {"DepexOpcode", FirstSection + 4, 0x7F, true,
       "at offset 0x1C: dependency expression opcode is not a PEI opcode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = pristine;
    file[c.at] = c.value;
    if (c.repair) {
      firmware_test::RepairFileChecksums(file, 0);
    }
    try {
      ReadFfsFile(file, true);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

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

// The listing's decoding refuses what the format reader refuses (tests/formats has every case).
TEST(PeiDepex, DecodingRefusesAMalformedExpression) {
  EXPECT_THROW(DecodePeiDepex(Bytes{pi::EFI_DEP_TRUE, pi::EFI_DEP_AND, pi::EFI_DEP_END}),
               FormatError);
  EXPECT_EQ(DecodePeiDepex(Bytes{pi::EFI_DEP_TRUE, pi::EFI_DEP_NOT, pi::EFI_DEP_END}),
            (std::vector<std::string>{"TRUE", "NOT", "END"}));
}

} // namespace
} // namespace fvtool
