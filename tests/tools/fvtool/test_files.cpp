#include "tests/tools/fvtool/test_files.h"

#include "pi/ffs.h"
#include "pi/firmware_volume.h"
#include "pi/guids.h"

namespace fvtool::test {

PeimFileContents ModuleContents(const Bytes& image) {
  PeimFileContents contents;
  contents.name = pi::guids::MeasuredBootPeiFile;
  contents.needed_ppis = {pi::guids::EFI_PEI_PCD_PPI, pi::guids::TokenPcdPpi};
  contents.image = image;
  contents.image_alignment = 32;
  contents.user_interface = "MeasuredBootPei";
  contents.build_number = 7;
  contents.version = "1.0";
  return contents;
}

Bytes MakeRawFile(const pi::Guid& name, uint32_t size) {
  pi::EFI_FFS_FILE_HEADER header{};
  header.Name = name;
  header.Type = pi::EFI_FV_FILETYPE_RAW;
  WriteSize24(header.Size, static_cast<uint32_t>(sizeof(header) + size));
  Bytes file = WithHeader(header, Bytes(size, 0x5A));
  RepairFileChecksums(file, 0);
  file[offsetof(pi::EFI_FFS_FILE_HEADER, State)] = static_cast<uint8_t>(~pi::FfsValidFileState);
  return file;
}

void RepairHeaderChecksum(Bytes& bytes, uint64_t offset) {
  auto header = ReadAt<pi::EFI_FFS_FILE_HEADER>(bytes, offset, "file");
  auto counted = header;
  counted.State = 0;
  counted.IntegrityCheck = {0, 0};
  header.IntegrityCheck.Header = static_cast<uint8_t>(
      -Sum8(ByteView(reinterpret_cast<const uint8_t*>(&counted), sizeof(counted))));
  WriteAt(std::span(bytes), offset, header);
}

void RepairFileChecksums(Bytes& bytes, uint64_t offset) {
  auto header = ReadAt<pi::EFI_FFS_FILE_HEADER>(bytes, offset, "file");
  const uint32_t size = ReadSize24(header.Size);
  if (size < sizeof(header) || offset + size > bytes.size()) {
    RepairHeaderChecksum(bytes, offset); // no data to sum
    return;
  }
  header.IntegrityCheck.File =
      (header.Attributes & pi::FFS_ATTRIB_CHECKSUM) != 0
          ? static_cast<uint8_t>(
                -Sum8(ByteView(bytes).subspan(offset + sizeof(header), size - sizeof(header))))
          : pi::FFS_FIXED_CHECKSUM;
  WriteAt(std::span(bytes), offset, header);
  RepairHeaderChecksum(bytes, offset);
}

void RepairVolumeChecksum(Bytes& volume) {
  auto header = ReadAt<pi::EFI_FIRMWARE_VOLUME_HEADER>(volume, 0, "volume header");
  header.Checksum = 0;
  WriteAt(std::span(volume), 0, header);
  header.Checksum = static_cast<uint16_t>(-Sum16(ByteView(volume).first(header.HeaderLength)));
  WriteAt(std::span(volume), 0, header);
}

} // namespace fvtool::test
