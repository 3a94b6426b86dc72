// Firmware volumes: the header and its checks, the walk of the files to the free space with the
// extended header, either erase polarity and large files, and every malformed case refused at
// the offset of what is wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "formats/firmware_volume.h"
#include "pi/ffs_sections.h"
#include "pi/guids.h"
#include "tests/formats/reader_test_support.h"

namespace formats_test {
namespace {

using firmware_test::Get;
using firmware_test::MakeFile;
using firmware_test::MakeRawFile;
using firmware_test::MakeSection;
using firmware_test::MakeVolume;
using firmware_test::Put;

constexpr pi::Guid PeimName{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr pi::Guid RawName{0x9, 0x8, 0x7, {6, 5, 4, 3, 2, 1, 0, 1}};
// The fixed header takes 0x38 bytes and the block map two entries of 8 bytes, one for the blocks
// and one to end the map: 0x38 + 16 = 0x48.
constexpr size_t FirstFile = 0x48; // after the header and its block map
constexpr size_t BlockMap = sizeof(pi::EFI_FIRMWARE_VOLUME_HEADER);

// Builds the same bytes on each call, so RawOffset can call it again just to learn the size.
Bytes PeimFile() {
  return MakeFile(PeimName, pi::EFI_FV_FILETYPE_PEIM,
                  {MakeSection(pi::EFI_SECTION_PEI_DEPEX, {pi::EFI_DEP_TRUE, pi::EFI_DEP_END}),
                   MakeSection(pi::EFI_SECTION_TE, firmware_test::MakeTestTe()),
                   MakeSection(pi::EFI_SECTION_USER_INTERFACE, firmware_test::Ucs2("Test"))});
}

// The PEIM at FirstFile, a RAW file at RawOffset().
Bytes TwoFiles() {
  return MakeVolume({PeimFile(), MakeRawFile(RawName, 13)});
}

// Files start at multiples of 8. Adding 7 and clearing the low three bits rounds up: 0x61 becomes
// 0x68, and 0x60 stays.
size_t RawOffset() {
  return (FirstFile + PeimFile().size() + 7) & ~size_t{7};
}

// A file in the large form: FFS_ATTRIB_LARGE_FILE, Size zero, the size in ExtendedSize.
Bytes LargeRawFile(const pi::Guid& name, size_t data) {
  // The fill byte 0x5A remains as the file's data once the header has been written over the front.
  Bytes file(sizeof(pi::EFI_FFS_FILE_HEADER2) + data, 0x5A);
  pi::EFI_FFS_FILE_HEADER2 header{};
  header.Header.Name = name;
  header.Header.Type = pi::EFI_FV_FILETYPE_RAW;
  header.Header.Attributes = pi::FFS_ATTRIB_LARGE_FILE | pi::FFS_ATTRIB_CHECKSUM;
  header.ExtendedSize = file.size();
  Put(file, 0, header);
  firmware_test::RepairFileChecksums(file, 0);
  // Stored complemented, for a volume of erase polarity 1. It can follow the checksum repair
  // because State is not covered by the header checksum.
  file[offsetof(pi::EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~pi::FfsValidFileState);
  return file;
}

// Walks the whole volume and hands back the error and the offset of the free space along with the
// files. Both are read after the loop, since the walk must have run to its end or to an error
// first. The files are views into the volume's bytes.
std::vector<formats::FfsFile> Files(const formats::FirmwareVolume& volume, size_t* freeSpace,
                                    formats::Error* error) {
  std::vector<formats::FfsFile> files;
  formats::VolumeFileWalk walk(volume);
  for (const formats::FfsFile& file : walk) {
    files.push_back(file);
  }
  *error = walk.TakeError();
  *freeSpace = walk.FreeSpaceOffset();
  return files;
}

// The first error of opening the volume and walking its files.
formats::Error FirstError(const Bytes& volume) {
  const formats::Result<formats::FirmwareVolume> opened = formats::OpenVolume(Input(volume));
  if (!opened.Ok()) {
    return opened.Failure();
  }
  size_t free = 0;
  formats::Error error;
  Files(opened.Value(), &free, &error);
  return error;
}

TEST(FirmwareVolume, ReadsTheShippedVolume) {
  std::ifstream in(MB_VOLUME_FIXTURE, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const formats::Result<formats::FirmwareVolume> volume = formats::OpenVolume(Input(bytes));
  ASSERT_TRUE(volume.Ok()) << volume.Failure().What;
  EXPECT_EQ(volume.Value().FileSystem, pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID);
  EXPECT_TRUE(volume.Value().ErasePolarity);
  EXPECT_EQ(volume.Value().Length(), bytes.size());
  EXPECT_EQ(volume.Value().Alignment, 128u);
  EXPECT_EQ(volume.Value().FirstFileOffset, FirstFile);
  size_t free = 0;
  formats::Error error;
  const std::vector<formats::FfsFile> files = Files(volume.Value(), &free, &error);
  ASSERT_FALSE(error) << error.What;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Type, pi::EFI_FV_FILETYPE_FFS_PAD);
  // The PEIM's data starts at 0x68 + 24 = 0x80, a multiple of the 128 bytes it asks for. The pad
  // file from 0x48 to 0x68 moves it there.
  EXPECT_EQ(files[1].Whole.Origin, 0x68u);
  EXPECT_EQ(files[1].Name, pi::guids::MeasuredBootPeiFile);
  EXPECT_EQ(files[1].DataAlignment, 128u);
  // Depends on the size of the shipped module, so the number has to follow when the volume fixture
  // changes in size.
  EXPECT_EQ(free, 0x3558u);
}

TEST(FirmwareVolume, WalksTheFilesInOrderToTheFreeSpace) {
  const Bytes bytes = TwoFiles();
  const formats::FirmwareVolume volume = formats::OpenVolume(Input(bytes)).Value();
  size_t free = 0;
  formats::Error error;
  const std::vector<formats::FfsFile> files = Files(volume, &free, &error);
  ASSERT_FALSE(error) << error.What;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Name, PeimName);
  EXPECT_EQ(files[0].Whole.Origin, FirstFile);
  EXPECT_EQ(files[0].Whole.Data, bytes.data() + FirstFile);
  EXPECT_EQ(files[1].Name, RawName);
  EXPECT_EQ(files[1].Whole.Origin, RawOffset());
  EXPECT_EQ(files[1].Data().Size, 13u);
  EXPECT_EQ(files[1].Data().Data[0], 0x5A);
  // The RAW file is 24 + 13 = 37 bytes long, and the free space begins at the next multiple of 8,
  // 40 bytes after the file's start.
  EXPECT_EQ(free, (RawOffset() + 24 + 13 + 7) & ~size_t{7});
}

TEST(FirmwareVolume, TheFilesStartAfterTheExtendedHeader) {
  Bytes bytes = MakeVolume({});
  // The size 21 is one byte more than the 20-byte structure, so the files must start after the
  // size the header states, rounded up: 0x48 + 21 = 0x5D, then 0x60.
  Put(bytes, FirstFile, pi::EFI_FIRMWARE_VOLUME_EXT_HEADER{PeimName, 21});
  Put(bytes, offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset), uint16_t{FirstFile});
  const Bytes raw = MakeRawFile(RawName, 4);
  std::copy(raw.begin(), raw.end(), bytes.begin() + 0x60); // 0x48 + 21, 8-byte aligned
  // ExtHeaderOffset lies in the volume header, so its checksum must be made right again after the
  // change.
  firmware_test::RepairVolumeChecksum(bytes);
  const formats::FirmwareVolume volume = formats::OpenVolume(Input(bytes)).Value();
  EXPECT_EQ(volume.ExtHeaderOffset, FirstFile);
  EXPECT_EQ(volume.FirstFileOffset, 0x60u);
  size_t free = 0;
  formats::Error error;
  const std::vector<formats::FfsFile> files = Files(volume, &free, &error);
  ASSERT_FALSE(error) << error.What;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, RawName);
}

// Erase polarity 0: State is stored as it is and the free space is zeros.
TEST(FirmwareVolume, WalksAVolumeOfErasePolarityZero) {
  Bytes bytes = TwoFiles();
  auto header = Get<pi::EFI_FIRMWARE_VOLUME_HEADER>(bytes, 0);
  header.Attributes &= ~pi::EFI_FVB2_ERASE_POLARITY;
  Put(bytes, 0, header);
  const size_t free = (RawOffset() + 24 + 13 + 7) & ~size_t{7};
  // The free space has to match the new polarity too, or its 0xFF bytes would be taken for
  // something other than erased flash.
  std::fill(bytes.begin() + int64_t(free), bytes.end(), 0);
  for (size_t file : {FirstFile, RawOffset()}) {
    // The files were built for polarity 1, so their State is replaced by the plain value. Their
    // checksums stay right, as State is not part of them.
    bytes[file + offsetof(pi::EFI_FFS_FILE_HEADER, State)] = pi::FfsValidFileState;
  }
  firmware_test::RepairVolumeChecksum(bytes);
  const formats::FirmwareVolume volume = formats::OpenVolume(Input(bytes)).Value();
  EXPECT_FALSE(volume.ErasePolarity);
  size_t found = 0;
  formats::Error error;
  EXPECT_EQ(Files(volume, &found, &error).size(), 2u);
  EXPECT_FALSE(error) << error.What;
  EXPECT_EQ(found, free);
}

TEST(FirmwareVolume, OnlyAnFfs3VolumeHoldsLargeFiles) {
  Bytes bytes = MakeVolume({LargeRawFile(RawName, 100)});
  // The file itself is well formed; it is refused at its attributes, where the large flag stands,
  // because the volume's file system does not allow it.
  ExpectRefusal(FirstError(bytes), {FirstFile + offsetof(pi::EFI_FFS_FILE_HEADER, Attributes),
                                    "large FFS file in an FFS2 volume"});
  // Changing only the GUID, and the checksum that covers it, makes the same file acceptable.
  Put(bytes, offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid),
      pi::EFI_FIRMWARE_FILE_SYSTEM3_GUID);
  firmware_test::RepairVolumeChecksum(bytes);
  const formats::FirmwareVolume volume = formats::OpenVolume(Input(bytes)).Value();
  EXPECT_TRUE(volume.AdmitsLargeFiles());
  size_t free = 0;
  formats::Error error;
  const std::vector<formats::FfsFile> files = Files(volume, &free, &error);
  ASSERT_FALSE(error) << error.What;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].HeaderSize, sizeof(pi::EFI_FFS_FILE_HEADER2));
  EXPECT_EQ(files[0].Size, 132u);
}

// One way to damage the volume of TwoFiles. The offset is a function, called when the test runs,
// because some offsets depend on where the RAW file lies.
struct BrokenVolume {
  const char* name;
  std::function<void(Bytes& volume)> damage;
  std::function<size_t()> offset;
  const char* what;
};

class MalformedVolume : public testing::TestWithParam<BrokenVolume> {};

// Goes through FirstError, so a case may fail either while the volume is opened or later while its
// files are walked.
TEST_P(MalformedVolume, IsRefusedAtTheOffsetOfWhatIsWrong) {
  Bytes volume = TwoFiles();
  GetParam().damage(volume);
  ExpectRefusal(FirstError(volume), {GetParam().offset(), GetParam().what});
}

// Wraps a constant offset in the function that BrokenVolume expects.
auto At(size_t offset) {
  return [offset] { return offset; };
}
// For the 16-bit fields of the volume header. The repair lets the new value reach its own check
// instead of the checksum's.
void Put16(Bytes& volume, size_t at, uint16_t value) {
  Put(volume, at, value);
  firmware_test::RepairVolumeChecksum(volume);
}
// Replaces the whole block map, including the zero entry that ends it, and repairs the checksum,
// which covers the map as well.
void PutBlocks(Bytes& volume, pi::EFI_FV_BLOCK_MAP_ENTRY first, pi::EFI_FV_BLOCK_MAP_ENTRY second) {
  Put(volume, BlockMap, first);
  Put(volume, BlockMap + 8, second);
  firmware_test::RepairVolumeChecksum(volume);
}
// Sets the attributes of the file at offset, its checksums repaired.
void SetAttributes(Bytes& volume, size_t file, uint8_t attributes) {
  volume[file + offsetof(pi::EFI_FFS_FILE_HEADER, Attributes)] = attributes;
  firmware_test::RepairFileChecksums(volume, file);
}

constexpr size_t Attributes = offsetof(pi::EFI_FFS_FILE_HEADER, Attributes);

// Signature and NotFfs leave the checksum wrong and still get their own refusals, so those checks
// come before the checksum's. A HeaderLength of 64 leaves room for one block map entry and none to
// end it. An extended header at 60 lies inside the 72-byte header, and one at 0xFF0 would end at
// 0x1004, past the volume's 0x1000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Volumes, MalformedVolume,
    testing::Values(
        BrokenVolume{"ShorterThanAHeader", [](Bytes& v) { v.resize(40); }, At(0), "runs past"},
        BrokenVolume{"Signature", [](Bytes& v) { v[40] = 'X'; }, At(40), "no _FVH signature"},
        BrokenVolume{"Revision",
                     [](Bytes& v) { v[55] = 1, firmware_test::RepairVolumeChecksum(v); }, At(55),
                     "revision is not 2"},
        BrokenVolume{"NotFfs", [](Bytes& v) { v[16] ^= 1; }, At(16), "not FFS2 or FFS3"},
        BrokenVolume{"Truncated", [](Bytes& v) { v.resize(0x800); }, At(32), "truncated"},
        BrokenVolume{"HeaderLengthOdd", [](Bytes& v) { Put16(v, 48, 73); }, At(48),
                     "HeaderLength does not fit"},
        BrokenVolume{"HeaderLengthWithoutBlockMap", [](Bytes& v) { Put16(v, 48, 64); }, At(48),
                     "HeaderLength does not fit"},
        BrokenVolume{"HeaderChecksum", [](Bytes& v) { v[50] ^= 1; }, At(50),
                     "checksum does not sum to zero"},
        BrokenVolume{"BlockMapWithoutEnd",
                     [](Bytes& v) {
                       // The two runs add up to 0x1000, the volume's length, so the missing end
                       // entry is the only thing wrong.
                       PutBlocks(v, {1, 0x800}, {1, 0x800});
                     },
                     At(BlockMap), "no end entry"},
        BrokenVolume{"BlockMapEntryHalfEmpty",
                     [](Bytes& v) {
                       // The first entry covers the volume. The second has no blocks but a length,
                       // so it is neither a run nor the all-zero end.
                       PutBlocks(v, {1, 0x1000}, {0, 5});
                     },
                     At(BlockMap + 8), "half empty"},
        BrokenVolume{"BlockMapDisagrees",
                     [](Bytes& v) {
                       // Two blocks of 0x1000 bytes make 0x2000, twice the volume's length.
                       PutBlocks(v, {2, 0x1000}, {0, 0});
                     },
                     At(BlockMap), "does not cover FvLength"},
        BrokenVolume{"ExtendedHeaderInTheHeader", [](Bytes& v) { Put16(v, 52, 60); }, At(52),
                     "overlaps the volume header"},
        BrokenVolume{"ExtendedHeaderPastTheVolume", [](Bytes& v) { Put16(v, 52, 0xFF0); }, At(52),
                     "runs past the volume"},
        BrokenVolume{"ExtendedHeaderSize",
                     [](Bytes& v) {
                       // A size of 10 is less than the extended header's own 20 bytes. The size
                       // field comes after the 16-byte GUID, hence the offset 0x800 + 16.
                       Put(v, 0x800, pi::EFI_FIRMWARE_VOLUME_EXT_HEADER{RawName, 10});
                       Put16(v, 52, 0x800);
                     },
                     At(0x800 + 16), "extended header size"},
        BrokenVolume{"FileHeaderChecksum", [](Bytes& v) { v[FirstFile + 1] ^= 1; }, At(FirstFile),
                     "FFS file header checksum"},
        BrokenVolume{"FileDataChecksum", [](Bytes& v) { v[FirstFile + 0x30] ^= 1; },
                     At(FirstFile + 17), "data checksum"},
        BrokenVolume{"FileRunsPastTheVolume",
                     [](Bytes& v) {
                       // Byte 22 is the highest of the three size bytes, so 0x10 there adds 1 MiB.
                       // Only the header checksum is repaired, because the data the file now
                       // claims goes beyond the buffer.
                       v[RawOffset() + 22] = 0x10;
                       firmware_test::RepairHeaderChecksum(v, RawOffset());
                     },
                     [] { return RawOffset() + 20; }, "truncated"},
        BrokenVolume{"MisalignedFileData", [](Bytes& v) { SetAttributes(v, RawOffset(), 5 << 3); },
                     [] { return RawOffset() + Attributes; }, "alignment its attributes declare"},
        // The PEIM's data at 0x60 is 16-byte aligned; the volume declares 8 bytes.
        BrokenVolume{
            "AlignmentAboveTheVolumes",
            [](Bytes& v) { SetAttributes(v, FirstFile, pi::FFS_ATTRIB_CHECKSUM | 1 << 3); },
            At(FirstFile + Attributes), "larger alignment than its volume's"},
        BrokenVolume{"DataInTheFreeSpace", [](Bytes& v) { v[0xF00] = 0; }, At(0xF00),
                     "free space holds data"},
        // A file that shrinks leaves its tail where the next header is looked for.
        BrokenVolume{"FileShrinksIntoItsData",
                     [](Bytes& v) {
                       // The size of 24 leaves the RAW file a header without data. The next header
                       // is looked for at once, as that end is already a multiple of 8, and finds
                       // the old 0x5A bytes, which are neither free space nor a valid header.
                       v[RawOffset() + 20] = 24;
                       firmware_test::RepairFileChecksums(v, RawOffset());
                     },
                     [] { return RawOffset() + 24; }, "FFS file header checksum"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace formats_test
