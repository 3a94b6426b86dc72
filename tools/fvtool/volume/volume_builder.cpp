/*
 * Assembles a firmware volume from finished FFS files. BuildVolume parses the files and finds the
 * strictest alignment, lays them out with pad files in the gaps, and fixes the volume's length.
 * Only then are the images rebased, since their addresses depend on their final offsets, and the
 * header goes in last, over space reserved at the start. The finished bytes are read back before
 * they are returned.
 */
#include "tools/fvtool/volume/volume_builder.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "pi/ffs.h"
#include "pi/ffs_sections.h"
#include "pi/firmware_volume.h"
#include "tools/fvtool/common/guid_text.h"
#include "tools/fvtool/ffs/ffs_builder.h"
#include "tools/fvtool/ffs/ffs_reader.h"
#include "tools/fvtool/image/rebase.h"
#include "tools/fvtool/volume/volume_reader.h"

namespace fvtool {

namespace {

// Two block map entries: one run that covers the whole volume, and the zero entry that ends the
// map.
constexpr uint32_t HeaderLength =
    sizeof(pi::EFI_FIRMWARE_VOLUME_HEADER) + 2 * sizeof(pi::EFI_FV_BLOCK_MAP_ENTRY);
constexpr uint32_t PadHeaderSize = sizeof(pi::EFI_FFS_FILE_HEADER);
constexpr uint64_t FlashEnd = uint64_t{1} << 32;

// The files whose images execute in place from flash while PEI runs.
bool RunsInPlace(uint8_t type) {
  return type == pi::EFI_FV_FILETYPE_SECURITY_CORE || type == pi::EFI_FV_FILETYPE_PEI_CORE ||
         type == pi::EFI_FV_FILETYPE_PEIM || type == pi::EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
}

// The first offset from `end` that is 8-byte aligned, puts the data `header_size` bytes on at
// `alignment`, and leaves either no gap or room for a pad file.
uint64_t PlaceFile(uint64_t end, uint32_t header_size, uint32_t alignment) {
  // With `end` at 0x50, a 24-byte header and alignment 16, offset 0x58 aligns the data at 0x70 but
  // leaves only 8 bytes. The search goes on to 0x68, whose 24-byte gap just holds an empty pad
  // file.
  for (uint64_t offset = AlignUp(end, pi::FfsFileAlignment);; offset += pi::FfsFileAlignment) {
    const bool aligned = (offset + header_size) % alignment == 0;
    if (aligned && (offset == end || offset - end >= PadHeaderSize)) {
      return offset;
    }
  }
}

void RebaseImages(Bytes& volume, uint64_t file_offset, const FfsFile& file,
                  const VolumeLayout& layout, std::vector<RebasedImage>& images) {
  const std::span<uint8_t> file_bytes(volume.data() + file_offset, file.size);
  for (const FfsSection& section : file.sections) {
    if (section.type != pi::EFI_SECTION_TE && section.type != pi::EFI_SECTION_PE32) {
      continue;
    }
    // Section offsets count from the file's data, so the FFS header's size is added to reach a
    // volume offset.
    const uint64_t image_offset = file_offset + file.header_size + section.BodyOffset();
    const std::span<uint8_t> image(volume.data() + image_offset, section.BodySize());
    const uint64_t address = layout.base + image_offset;
    // `image` is a view into the volume that is overwritten below, so the rebase and its check
    // work from a separate copy.
    const Bytes original(image.begin(), image.end());
    try {
      const Bytes rebased = RebaseInPlace(original, address);
      VerifyRebase(original, rebased, address);
      // VerifyRebase has confirmed that the size is unchanged, so the copy stays within the
      // section's body.
      std::copy(rebased.begin(), rebased.end(), image.begin());
      images.push_back({static_cast<uint32_t>(image_offset), address});
    } catch (const FormatError& error) {
      throw FormatError("file " + GuidText(file.name) + ": image: " + error.what());
    }
  }
  // The patched images are part of the file's data, so its checksum is renewed once all of them
  // are in place.
  UpdateDataChecksum(file_bytes);
}

} // namespace

BuiltVolume BuildVolume(const std::vector<Bytes>& files, const VolumeLayout& layout) {
  // Zero is refused first because the block size serves as a divisor here and below.
  if (layout.block_size == 0 || layout.block_size % pi::FfsFileAlignment != 0) {
    throw FormatError("block size " + std::to_string(layout.block_size) +
                      " is not a multiple of 8");
  }
  std::vector<FfsFile> parsed;
  uint64_t alignment = pi::FfsFileAlignment;
  for (size_t i = 0; i < files.size(); ++i) {
    try {
      parsed.push_back(ReadStandaloneFfsFile(files[i]));
    } catch (const FormatError& error) {
      throw FormatError("FFS file " + std::to_string(i + 1) + ": " + error.what());
    }
    alignment = std::max<uint64_t>(alignment, parsed.back().data_alignment);
    for (size_t earlier = 0; earlier < i; ++earlier) {
      // Each file is compared with those before it, so a pair is looked at once. A pad file may
      // repeat an earlier name.
      if (parsed[i].type != pi::EFI_FV_FILETYPE_FFS_PAD && parsed[earlier].name == parsed[i].name) {
        throw FormatError("FFS files " + std::to_string(earlier + 1) + " and " +
                          std::to_string(i + 1) + " have the same name " +
                          GuidText(parsed[i].name));
      }
    }
  }
  // Files are aligned relative to the volume's start. That carries over to their flash addresses
  // only if the base has the strictest alignment too.
  if (layout.base % alignment != 0) {
    throw FormatError("base " + Hex(layout.base) + " is not aligned to " +
                      std::to_string(alignment) + " bytes, as the files need");
  }
  // Reserves the header's space. 0xFF is the erased state that the ERASE_POLARITY attribute below
  // declares, and it also fills the free space at the end.
  Bytes volume(HeaderLength, 0xFF);
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i < files.size(); ++i) {
    // The lower bound of 1 keeps PlaceFile from dividing by a zero alignment.
    const uint64_t offset = PlaceFile(volume.size(), parsed[i].header_size,
                                      std::max<uint32_t>(parsed[i].data_alignment, 1));
    if (offset != volume.size()) {
      // The pad file starts on an 8-byte boundary as well. PlaceFile left at least 24 bytes after
      // the unrounded end, and as both offsets are multiples of 8, at least 24 remain after
      // rounding.
      const uint64_t start = AlignUp(volume.size(), pi::FfsFileAlignment);
      volume.resize(start, 0xFF);
      const Bytes pad = MakePadFile(static_cast<uint32_t>(offset - start));
      volume.insert(volume.end(), pad.begin(), pad.end());
    }
    offsets.push_back(offset);
    volume.insert(volume.end(), files[i].begin(), files[i].end());
  }
  // Without a requested size, the volume grows to whole blocks: 0x1234 bytes in 0x1000-byte blocks
  // make 0x2000.
  const uint64_t length = layout.size.value_or(AlignUp(volume.size(), layout.block_size));
  if (length < volume.size() || length % layout.block_size != 0) {
    throw FormatError("the files need " + std::to_string(volume.size()) +
                      " bytes; the volume size " + std::to_string(length) +
                      " is smaller or not whole blocks of " + std::to_string(layout.block_size));
  }
  if (length / layout.block_size > UINT32_MAX) {
    throw FormatError("the volume has too many blocks");
  }
  // The flash of an IA-32 platform ends at 4 GiB.
  if (layout.base > FlashEnd || length > FlashEnd - layout.base) {
    throw FormatError("a volume of " + std::to_string(length) + " bytes at " + Hex(layout.base) +
                      " would end past 4 GiB");
  }
  volume.resize(length, 0xFF);
  BuiltVolume built;
  for (size_t i = 0; i < files.size(); ++i) {
    if (RunsInPlace(parsed[i].type)) {
      RebaseImages(volume, offsets[i], parsed[i], layout, built.images);
    }
  }
  pi::EFI_FIRMWARE_VOLUME_HEADER header{};
  header.FileSystemGuid = pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID;
  header.FvLength = length;
  header.Signature = pi::EFI_FVH_SIGNATURE;
  // The alignment attribute takes the exponent of the power of two, so 16 bytes are passed as 4.
  header.Attributes = pi::EFI_FVB2_READ_ENABLED_CAP | pi::EFI_FVB2_READ_STATUS |
                      pi::EFI_FVB2_MEMORY_MAPPED | pi::EFI_FVB2_ERASE_POLARITY |
                      pi::FvbAlignmentAttribute(static_cast<uint32_t>(std::countr_zero(alignment)));
  header.HeaderLength = HeaderLength;
  header.Revision = pi::EFI_FVH_REVISION;
  const pi::EFI_FV_BLOCK_MAP_ENTRY blocks[2] = {
      {static_cast<uint32_t>(length / layout.block_size), layout.block_size}, {0, 0}};
  std::copy_n(reinterpret_cast<const uint8_t*>(&header), sizeof(header), volume.begin());
  std::copy_n(reinterpret_cast<const uint8_t*>(blocks), sizeof(blocks),
              volume.begin() + sizeof(header));
  // The Checksum field is still zero in the summed bytes, so the negated sum makes the header's
  // 16-bit words add up to zero: a sum of 0x1234 gives 0xEDCC.
  header.Checksum =
      static_cast<uint16_t>(-formats::Sum16(AsInput(ByteView(volume).first(HeaderLength))));
  // Writes the header a second time, now with its checksum.
  WriteAt(std::span<uint8_t>(volume), 0, header);
  // What this builder writes must read back; a failure here is the builder's own fault.
  try {
    ReadVolume(volume);
  } catch (const FormatError& error) {
    throw std::logic_error(std::string("the built volume does not read back: ") + error.what());
  }
  built.bytes = std::move(volume);
  return built;
}

} // namespace fvtool
