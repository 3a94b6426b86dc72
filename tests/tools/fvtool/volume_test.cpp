// Volumes: built at a flash address, every file where its alignment wants it with its images
// rebased there; read back, listed, and refused as the format readers refuse them (tests/formats
// has their every case), and for what only fvtool checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pi/ffs.h"
#include "pi/ffs_sections.h"
#include "pi/firmware_volume.h"
#include "pi/guids.h"
#include "tests/common/firmware_fixtures.h"
#include "tests/tools/fvtool/test_files.h"
#include "tools/fvtool/common/guid_text.h"
#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/rebase.h"
#include "tools/fvtool/image/te_writer.h"
#include "tools/fvtool/volume/volume_builder.h"
#include "tools/fvtool/volume/volume_listing.h"
#include "tools/fvtool/volume/volume_reader.h"

namespace fvtool {
namespace {

using firmware_test::MakeTestPe32;
using test::ModuleContents;

constexpr uint64_t Base = 0xFFF00000;

// The module as TE, a second PEIM as PE32 and a RAW file between them.
std::vector<Bytes> ThreeFiles() {
  PeimFileContents second = ModuleContents(MakeTestPe32());
  second.name = test::SecondPeim;
  second.user_interface = "Second";
  return {MakePeimFile(ModuleContents(MakeTe(MakeTestPe32()))),
          firmware_test::MakeRawFile(test::RawFileName, 13), MakePeimFile(second)};
}

TEST(BuildVolume, PlacesEveryFileAtItsAlignmentAndEndsInErasedFreeSpace) {
  const BuiltVolume built = BuildVolume(ThreeFiles(), {Base, 0x1000, std::nullopt});
  const FirmwareVolume volume = ReadVolume(built.bytes);
  EXPECT_EQ(volume.file_system, pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID);
  EXPECT_TRUE(volume.erase_polarity);
  EXPECT_EQ(volume.length % 0x1000, 0u);
  EXPECT_EQ(volume.alignment, 128u);
  std::vector<pi::Guid> names;
  for (const VolumeFile& entry : volume.files) {
    EXPECT_EQ(entry.offset % 8, 0u);
    EXPECT_EQ((entry.offset + entry.file.header_size) % entry.file.data_alignment, 0u);
    if (entry.file.type != pi::EFI_FV_FILETYPE_FFS_PAD) {
      names.push_back(entry.file.name);
    }
  }
  EXPECT_EQ(names, (std::vector<pi::Guid>{pi::guids::MeasuredBootPeiFile, test::RawFileName,
                                          test::SecondPeim}));
  EXPECT_GT(volume.files.size(), 3u); // pad files keep the PEIMs' data aligned
}

// Each image in the volume is the original rebased to its flash address: ImageBase there, the
// check of the rebase holds, and the base is on the image alignment.
TEST(BuildVolume, RebasesEachImageToWhereItExecutesInPlace) {
  const std::vector<Bytes> files = ThreeFiles();
  const BuiltVolume built = BuildVolume(files, {Base, 0x1000, 0x4000});
  ASSERT_EQ(built.images.size(), 2u);
  const Bytes originals[] = {MakeTe(MakeTestPe32()), MakeTestPe32()};
  for (size_t i = 0; i < 2; ++i) {
    const RebasedImage& placed = built.images[i];
    const ByteView in_volume = ByteView(built.bytes).subspan(placed.offset, originals[i].size());
    const formats::Image image = ReadImage(in_volume);
    EXPECT_EQ(placed.base, Base + placed.offset);
    EXPECT_EQ(image.ImageBase, uint64_t(int64_t(Base + placed.offset) + image.BaseOffset));
    EXPECT_EQ(image.ImageBase % 32, 0u);
    EXPECT_NO_THROW(VerifyRebase(originals[i], in_volume, Base + placed.offset));
  }
}

TEST(BuildVolume, ListsFilesWithDepexImageAndNames) {
  const nlohmann::json listing =
      DescribeVolume(BuildVolume(ThreeFiles(), {Base, 0x1000, std::nullopt}).bytes);
  const nlohmann::json& module = listing["files"][1];
  EXPECT_EQ(module["name"], GuidText(pi::guids::MeasuredBootPeiFile));
  EXPECT_EQ(module["type"], "PEIM");
  EXPECT_EQ(module["user_interface"], "MeasuredBootPei");
  EXPECT_EQ(module["version"]["build_number"], 7);
  EXPECT_EQ(module["depex"],
            (nlohmann::json{"PUSH EFI_PEI_PCD_PPI", "PUSH TokenPcdPpi", "AND", "END"}));
  EXPECT_EQ(module["image"]["format"], "TE");
  EXPECT_EQ(module["image"]["entry_point"],
            module["image"]["base"].get<uint64_t>() + firmware_test::TestEntryPoint);
  EXPECT_EQ(listing["files"][0]["type"], "FFS_PAD");
  EXPECT_NE(VolumeText(listing).find("depex: PUSH EFI_PEI_PCD_PPI PUSH TokenPcdPpi AND END"),
            std::string::npos);
}

struct BadLayout {
  const char* name;
  VolumeLayout layout;
  const char* message;
};

class VolumeLayoutTest : public testing::TestWithParam<BadLayout> {};

TEST_P(VolumeLayoutTest, IsRefused) {
  try {
    BuildVolume(ThreeFiles(), GetParam().layout);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VolumeLayoutTest,
    testing::Values(BadLayout{"BaseBelowTheFilesAlignment",
                              {Base + 64, 0x1000, std::nullopt},
                              "not aligned to 128"},
                    BadLayout{"SizeTooSmall", {Base, 0x100, 0x100}, "is smaller"},
                    BadLayout{"SizeNotWholeBlocks", {Base, 0x1000, 0x4800}, "whole blocks"},
                    BadLayout{"EndsPastFourGiB", {0xFFFFFF80, 0x80, std::nullopt}, "past 4 GiB"}),
    [](const auto& info) { return info.param.name; });

TEST(BuildVolume, NamesTheInputFileThatIsMalformed) {
  std::vector<Bytes> files = ThreeFiles();
  files[1][0] ^= 1;
  try {
    BuildVolume(files, {Base, 0x1000, std::nullopt});
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find("FFS file 2: at offset 0x0: FFS file header"),
              std::string::npos)
        << error.what();
  }
}

// build reads its inputs as list does: an input list refuses is refused, here a dependency
// expression with an opcode PEI does not define in place of its AND.
TEST(BuildVolume, RefusesAnInputThatListRefuses) {
  for (uint8_t opcode : {uint8_t{0x7F}, uint8_t{pi::EFI_DEP_BEFORE}}) {
    SCOPED_TRACE(static_cast<int>(opcode));
    std::vector<Bytes> files = ThreeFiles();
    constexpr size_t And = sizeof(pi::EFI_FFS_FILE_HEADER) + sizeof(pi::EFI_COMMON_SECTION_HEADER) +
                           2 * (1 + sizeof(pi::Guid));
    ASSERT_EQ(files[0][And], pi::EFI_DEP_AND);
    files[0][And] = opcode;
    firmware_test::RepairFileChecksums(files[0], 0);
    EXPECT_THROW(DescribeFfsFile(files[0]), FormatError);
    EXPECT_THROW(ReadStandaloneFfsFile(files[0]), FormatError);
    EXPECT_THROW(BuildVolume(files, {Base, 0x1000, std::nullopt}), FormatError);
  }
}

TEST(BuildVolume, RefusesTwoFilesOfOneName) {
  std::vector<Bytes> files = ThreeFiles();
  files.push_back(files[0]);
  try {
    BuildVolume(files, {Base, 0x1000, std::nullopt});
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find("FFS files 1 and 4 have the same name"),
              std::string::npos)
        << error.what();
  }
}

// What only fvtool's reader checks: no two files of one name.
TEST(ReadVolume, RefusesTwoFilesOfOneName) {
  Bytes volume = BuildVolume(ThreeFiles(), {Base, 0x1000, 0x4000}).bytes;
  uint32_t raw = 0;
  for (const VolumeFile& entry : ReadVolume(volume).files) {
    raw = entry.file.name == test::RawFileName ? entry.offset : raw;
  }
  WriteAt(std::span(volume), raw, test::SecondPeim);
  firmware_test::RepairFileChecksums(volume, raw);
  try {
    ReadVolume(volume);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find("appears twice"), std::string::npos) << error.what();
  }
}

// fvtool's reader takes the format readers' refusals with their offsets in the volume.
TEST(ReadVolume, ReportsWhatTheFormatReadersRefuseWithTheOffset) {
  Bytes volume = BuildVolume(ThreeFiles(), {Base, 0x1000, 0x4000}).bytes;
  const uint32_t module = ReadVolume(volume).files[1].offset;
  volume[module + 0x100] ^= 1;
  try {
    ReadVolume(volume);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_EQ(std::string(error.what()),
              "at offset " + Hex(module + 17) + ": FFS file data checksum does not sum to zero");
  }
}

} // namespace
} // namespace fvtool
