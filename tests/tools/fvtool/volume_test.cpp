// Volumes: built at a flash address, every file where its alignment wants it with its images
// rebased there; read back, listed, and refused with what is wrong when malformed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pi/ffs.h"
#include "pi/ffs_sections.h"
#include "pi/firmware_volume.h"
#include "pi/guids.h"
#include "tests/tools/fvtool/test_files.h"
#include "tests/tools/fvtool/test_images.h"
#include "tools/fvtool/common/guid_text.h"
#include "tools/fvtool/image/image_reader.h"
#include "tools/fvtool/image/rebase.h"
#include "tools/fvtool/image/te_writer.h"
#include "tools/fvtool/volume/volume_builder.h"
#include "tools/fvtool/volume/volume_listing.h"
#include "tools/fvtool/volume/volume_reader.h"

namespace fvtool {
namespace {

using test::MakeTestPe32;
using test::ModuleContents;

constexpr uint64_t Base = 0xFFF00000;

// The module as TE, a second PEIM as PE32 and a RAW file between them.
std::vector<Bytes> ThreeFiles() {
  PeimFileContents second = ModuleContents(MakeTestPe32());
  second.name = test::SecondPeim;
  second.user_interface = "Second";
  return {MakePeimFile(ModuleContents(MakeTe(MakeTestPe32()))),
          test::MakeRawFile(test::RawFileName, 13), MakePeimFile(second)};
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
    const ExecutableImage image = ReadImage(in_volume);
    EXPECT_EQ(placed.base, Base + placed.offset);
    EXPECT_EQ(image.image_base, uint64_t(int64_t(Base + placed.offset) + image.base_offset));
    EXPECT_EQ(image.image_base % 32, 0u);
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
            module["image"]["base"].get<uint64_t>() + test::TestEntryPoint);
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
    EXPECT_NE(std::string(error.what()).find("FFS file 2: file"), std::string::npos)
        << error.what();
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

struct BrokenVolume {
  const char* name;
  std::function<void(Bytes& volume, const FirmwareVolume& layout)> damage;
  const char* message;
};

class MalformedVolumeTest : public testing::TestWithParam<BrokenVolume> {};

TEST_P(MalformedVolumeTest, IsRefusedWithWhatIsWrong) {
  Bytes volume = BuildVolume(ThreeFiles(), {Base, 0x1000, 0x4000}).bytes;
  GetParam().damage(volume, ReadVolume(volume));
  try {
    ReadVolume(volume);
    FAIL() << "accepted";
  } catch (const FormatError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

constexpr uint32_t FvLength = offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, FvLength);
constexpr uint32_t FirstBlockCount = sizeof(pi::EFI_FIRMWARE_VOLUME_HEADER);

uint32_t FileOffset(const FirmwareVolume& volume, const pi::Guid& name) {
  for (const VolumeFile& entry : volume.files) {
    if (entry.file.name == name) {
      return entry.offset;
    }
  }
  return 0;
}

// Sets the 24-bit size of the file at `offset`, its header checksum repaired.
void ResizeFile(Bytes& volume, uint32_t offset, uint32_t size) {
  auto header = ReadAt<pi::EFI_FFS_FILE_HEADER>(volume, offset, "file");
  WriteSize24(header.Size, size);
  WriteAt(std::span(volume), offset, header);
  test::RepairHeaderChecksum(volume, offset);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, MalformedVolumeTest,
    testing::Values(BrokenVolume{"Signature", [](Bytes& v, const auto&) { v[40] = 'X'; }, "_FVH"},
                    BrokenVolume{"NotFfs", [](Bytes& v, const auto&) { v[16] ^= 1; }, "is not FFS"},
                    BrokenVolume{"HeaderChecksum",
                                 [](Bytes& v, const auto&) {
                                   v[offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, Checksum)] ^= 1;
                                 },
                                 "bad checksum"},
                    BrokenVolume{"TruncatedVolume", [](Bytes& v, const auto&) { v.resize(0x2000); },
                                 "truncated"},
                    BrokenVolume{"BlockMapDisagrees",
                                 [](Bytes& v, const auto&) {
                                   WriteAt(std::span(v), FirstBlockCount, uint32_t{3});
                                   test::RepairVolumeChecksum(v);
                                 },
                                 "block map covers"},
                    BrokenVolume{"FileHeaderChecksum",
                                 [](Bytes& v, const FirmwareVolume& fv) {
                                   v[FileOffset(fv, test::RawFileName)] ^= 1;
                                 },
                                 "bad header checksum"},
                    BrokenVolume{"FileDataChecksum",
                                 [](Bytes& v, const FirmwareVolume& fv) {
                                   v[FileOffset(fv, pi::guids::MeasuredBootPeiFile) + 0x100] ^= 1;
                                 },
                                 "bad data checksum"},
                    BrokenVolume{"FileRunsPastTheVolume",
                                 [](Bytes& v, const FirmwareVolume& fv) {
                                   ResizeFile(v, FileOffset(fv, test::SecondPeim), 0x8000);
                                 },
                                 "truncated"},
                    BrokenVolume{"FileShortensIntoTheNext",
                                 [](Bytes& v, const FirmwareVolume& fv) {
                                   ResizeFile(v, FileOffset(fv, test::RawFileName), 24);
                                 },
                                 "bad header checksum"},
                    BrokenVolume{"DataInFreeSpace",
                                 [](Bytes& v, const FirmwareVolume& fv) {
                                   v[fv.free_space_offset + 40] = 0;
                                 },
                                 "free space"},
                    BrokenVolume{"DuplicateFile",
                                 [](Bytes& v, const FirmwareVolume& fv) {
                                   const uint32_t raw = FileOffset(fv, test::RawFileName);
                                   WriteAt(std::span(v), raw, test::SecondPeim);
                                   test::RepairFileChecksums(v, raw);
                                 },
                                 "appears twice"},
                    BrokenVolume{"MisalignedFileData",
                                 [](Bytes& v, const FirmwareVolume& fv) {
                                   const uint32_t raw = FileOffset(fv, test::RawFileName);
                                   v[raw + offsetof(pi::EFI_FFS_FILE_HEADER, Attributes)] =
                                       5 << pi::FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
                                   test::RepairFileChecksums(v, raw);
                                 },
                                 "alignment it declares"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace fvtool
