#include "tools/fvtool/volume/volume_reader.h"

#include <algorithm>

#include "pi/ffs.h"
#include "tools/fvtool/common/guid_text.h"

namespace fvtool {

namespace {

FirmwareVolume ReadHeader(ByteView bytes) {
  const auto header = ReadAt<pi::EFI_FIRMWARE_VOLUME_HEADER>(bytes, 0, "volume header");
  if (header.Signature != pi::EFI_FVH_SIGNATURE) {
    throw FormatError("not a firmware volume: no _FVH signature");
  }
  if (header.Revision != pi::EFI_FVH_REVISION) {
    throw FormatError("volume header revision " + std::to_string(header.Revision) + " is not 2");
  }
  FirmwareVolume volume;
  volume.file_system = header.FileSystemGuid;
  if (volume.file_system != pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID &&
      volume.file_system != pi::EFI_FIRMWARE_FILE_SYSTEM3_GUID) {
    throw FormatError("volume file system " + GuidText(volume.file_system) + " is not FFS");
  }
  volume.length = header.FvLength;
  volume.attributes = header.Attributes;
  volume.erase_polarity = (header.Attributes & pi::EFI_FVB2_ERASE_POLARITY) != 0;
  volume.header_length = header.HeaderLength;
  volume.alignment =
      uint64_t{1} << ((header.Attributes & pi::EFI_FVB2_ALIGNMENT) >> pi::EFI_FVB2_ALIGNMENT_SHIFT);
  if (volume.length > bytes.size()) {
    throw FormatError("volume of " + std::to_string(volume.length) + " bytes is truncated to " +
                      std::to_string(bytes.size()));
  }
  if (volume.header_length < sizeof(header) + 2 * sizeof(pi::EFI_FV_BLOCK_MAP_ENTRY) ||
      volume.header_length % 2 != 0 || volume.header_length > volume.length) {
    throw FormatError("volume HeaderLength " + std::to_string(volume.header_length) +
                      " does not fit the volume");
  }
  if (Sum16(bytes.first(volume.header_length)) != 0) {
    throw FormatError("volume header has a bad checksum");
  }
  uint64_t blocks_length = 0;
  for (uint64_t offset = sizeof(header);; offset += sizeof(pi::EFI_FV_BLOCK_MAP_ENTRY)) {
    if (offset + sizeof(pi::EFI_FV_BLOCK_MAP_ENTRY) > volume.header_length) {
      throw FormatError("volume block map has no end entry within the header");
    }
    const auto entry = ReadAt<pi::EFI_FV_BLOCK_MAP_ENTRY>(bytes, offset, "block map entry");
    if (entry.NumBlocks == 0 && entry.Length == 0) {
      break;
    }
    if (entry.NumBlocks == 0 || entry.Length == 0) {
      throw FormatError("volume block map entry at " + Hex(offset) + " is half empty");
    }
    blocks_length += uint64_t{entry.NumBlocks} * entry.Length;
    volume.block_map.push_back(entry);
  }
  if (blocks_length != volume.length) {
    throw FormatError("volume block map covers " + std::to_string(blocks_length) +
                      " bytes, FvLength is " + std::to_string(volume.length));
  }
  return volume;
}

uint64_t FirstFileOffset(ByteView bytes, const FirmwareVolume& volume) {
  const auto ext_offset =
      ReadAt<pi::EFI_FIRMWARE_VOLUME_HEADER>(bytes, 0, "volume header").ExtHeaderOffset;
  if (ext_offset == 0) {
    return volume.header_length;
  }
  if (ext_offset < volume.header_length) {
    throw FormatError("volume extended header overlaps the volume header");
  }
  const auto ext = ReadAt<pi::EFI_FIRMWARE_VOLUME_EXT_HEADER>(bytes.first(volume.length),
                                                              ext_offset, "extended header");
  if (ext.ExtHeaderSize < sizeof(ext) || ext_offset + uint64_t{ext.ExtHeaderSize} > volume.length) {
    throw FormatError("volume extended header size " + std::to_string(ext.ExtHeaderSize) +
                      " does not fit the volume");
  }
  return AlignUp(ext_offset + uint64_t{ext.ExtHeaderSize}, pi::FfsFileAlignment);
}

bool IsErased(ByteView bytes, uint8_t erased) {
  return std::all_of(bytes.begin(), bytes.end(), [erased](uint8_t b) { return b == erased; });
}

} // namespace

FirmwareVolume ReadVolume(ByteView bytes) {
  FirmwareVolume volume = ReadHeader(bytes);
  const ByteView content = bytes.first(volume.length);
  const uint8_t erased = volume.erase_polarity ? 0xFF : 0x00;
  std::vector<pi::Guid> names;
  uint64_t offset = FirstFileOffset(bytes, volume);
  for (; offset < volume.length; offset = AlignUp(offset, pi::FfsFileAlignment)) {
    const ByteView rest = content.subspan(offset);
    if (rest.size() < sizeof(pi::EFI_FFS_FILE_HEADER) ||
        IsErased(rest.first(sizeof(pi::EFI_FFS_FILE_HEADER)), erased)) {
      break;
    }
    VolumeFile entry{static_cast<uint32_t>(offset), {}};
    try {
      entry.file = ReadFfsFile(rest, volume.erase_polarity);
    } catch (const FormatError& error) {
      throw FormatError("at volume offset " + Hex(offset) + ": " + error.what());
    }
    const FfsFile& file = entry.file;
    const uint64_t data_offset = offset + file.header_size;
    if (data_offset % file.data_alignment != 0) {
      throw FormatError("file " + GuidText(file.name) + " has its data at " + Hex(data_offset) +
                        ", not at the " + std::to_string(file.data_alignment) +
                        "-byte alignment it declares");
    }
    if (file.data_alignment > volume.alignment) {
      throw FormatError("file " + GuidText(file.name) + " needs an alignment of " +
                        std::to_string(file.data_alignment) + ", more than the volume's " +
                        std::to_string(volume.alignment));
    }
    if (file.type != pi::EFI_FV_FILETYPE_FFS_PAD && file.state != FileState::Deleted) {
      if (std::find(names.begin(), names.end(), file.name) != names.end()) {
        throw FormatError("file " + GuidText(file.name) + " appears twice in the volume");
      }
      names.push_back(file.name);
    }
    volume.files.push_back(entry);
    offset += file.size;
  }
  volume.free_space_offset = std::min<uint64_t>(offset, volume.length);
  const ByteView free_space = content.subspan(volume.free_space_offset);
  const auto used = std::find_if(free_space.begin(), free_space.end(),
                                 [erased](uint8_t b) { return b != erased; });
  if (used != free_space.end()) {
    throw FormatError("the free space from " + Hex(volume.free_space_offset) + " holds data at " +
                      Hex(volume.free_space_offset + uint64_t(used - free_space.begin())) +
                      ": a file there overlaps the one before or has an erased header");
  }
  return volume;
}

} // namespace fvtool
