/*
 * Checks a firmware volume's header and then steps through the files behind it. OpenVolume tests
 * the raw header field by field and returns a FirmwareVolume whose Whole ends at FvLength.
 * VolumeFileWalk starts from that result's FirstFileOffset and gives one file for each successful
 * Next. The erase polarity taken from the header decides which byte value counts as erased, both
 * where the files end and in the free space after them. A walk that has ended stays ended, and
 * TakeError tells a clean end from a failure.
 */
#include "formats/firmware_volume.h"

namespace formats {
namespace {

constexpr size_t BlockMapOffset = sizeof(pi::EFI_FIRMWARE_VOLUME_HEADER);
// Room for one block map entry and the entry of zeros that ends the map: 56 + 2 * 8 = 72 bytes.
constexpr size_t SmallestHeader = BlockMapOffset + 2 * sizeof(pi::EFI_FV_BLOCK_MAP_ENTRY);

// The block map from the header's end: entries up to the one of zeros, within HeaderLength,
// none half empty, their blocks covering the volume.
Error CheckBlockMap(Bytes header, uint64_t length) {
  uint64_t covered = 0;
  // The loop has no bound of its own: a map without an end entry stops when ReadAt fails at the
  // end of the header slice.
  for (size_t offset = BlockMapOffset;; offset += sizeof(pi::EFI_FV_BLOCK_MAP_ENTRY)) {
    pi::EFI_FV_BLOCK_MAP_ENTRY entry;
    if (!ReadAt(header, offset, entry)) {
      return {header.At(BlockMapOffset), "volume block map has no end entry within the header"};
    }
    // Tested before the half-empty check, which would otherwise refuse the end entry too.
    if (entry.NumBlocks == 0 && entry.Length == 0) {
      break;
    }
    if (entry.NumBlocks == 0 || entry.Length == 0) {
      return {header.At(offset), "volume block map entry is half empty"};
    }
    // Widened before multiplying: 0x10000 blocks of 0x10000 bytes make 4 GiB, which would wrap to
    // 0 in 32 bits.
    covered += uint64_t{entry.NumBlocks} * entry.Length;
    // No later entry can lower the sum, so the loop stops here and the comparison below reports
    // the mismatch.
    if (covered > length) {
      break;
    }
  }
  if (covered != length) {
    return {header.At(BlockMapOffset), "volume block map does not cover FvLength"};
  }
  return {};
}

} // namespace

Result<FirmwareVolume> OpenVolume(Bytes bytes) {
  pi::EFI_FIRMWARE_VOLUME_HEADER header;
  if (!ReadAt(bytes, 0, header)) {
    return Error{bytes.At(0), "volume header runs past the end of the data"};
  }
  if (header.Signature != pi::EFI_FVH_SIGNATURE) {
    return Error{bytes.At(offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, Signature)),
                 "not a firmware volume: no _FVH signature"};
  }
  if (header.Revision != pi::EFI_FVH_REVISION) {
    return Error{bytes.At(offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, Revision)),
                 "volume header revision is not 2"};
  }
  if (!(header.FileSystemGuid == pi::EFI_FIRMWARE_FILE_SYSTEM2_GUID) &&
      !(header.FileSystemGuid == pi::EFI_FIRMWARE_FILE_SYSTEM3_GUID)) {
    return Error{bytes.At(offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid)),
                 "volume file system is not FFS2 or FFS3"};
  }
  // Compared at full width before the cast to size_t, so the cast below loses nothing.
  if (header.FvLength > bytes.Size) {
    return Error{bytes.At(offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, FvLength)),
                 "volume is truncated: FvLength runs past the data"};
  }
  const auto length = static_cast<size_t>(header.FvLength);
  // The length must be even because the checksum adds 16-bit words. The upper bound keeps the
  // header slice inside the volume.
  if (header.HeaderLength < SmallestHeader || header.HeaderLength % 2 != 0 ||
      header.HeaderLength > length) {
    return Error{bytes.At(offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, HeaderLength)),
                 "volume HeaderLength does not fit the volume"};
  }
  const Bytes headerBytes = bytes.Slice(0, header.HeaderLength);
  // The Checksum field is itself part of the sum. If the other words add up to 0x1234, it must
  // hold 0xEDCC, so that the total 0x10000 wraps to 0.
  if (Sum16(headerBytes) != 0) {
    return Error{bytes.At(offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, Checksum)),
                 "volume header checksum does not sum to zero"};
  }
  if (Error error = CheckBlockMap(headerBytes, length)) {
    return error;
  }
  FirmwareVolume volume;
  volume.Whole = bytes.Slice(0, length);
  volume.FileSystem = header.FileSystemGuid;
  volume.ErasePolarity = (header.Attributes & pi::EFI_FVB2_ERASE_POLARITY) != 0;
  volume.HeaderLength = header.HeaderLength;
  // The attribute field holds an exponent: a value of 4 gives 1 << 4, an alignment of 16 bytes.
  volume.Alignment =
      uint64_t{1} << ((header.Attributes & pi::EFI_FVB2_ALIGNMENT) >> pi::EFI_FVB2_ALIGNMENT_SHIFT);
  volume.ExtHeaderOffset = header.ExtHeaderOffset;
  uint64_t files = header.HeaderLength;
  if (header.ExtHeaderOffset != 0) {
    const size_t field = offsetof(pi::EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset);
    if (header.ExtHeaderOffset < header.HeaderLength) {
      return Error{bytes.At(field), "volume extended header overlaps the volume header"};
    }
    pi::EFI_FIRMWARE_VOLUME_EXT_HEADER ext;
    if (!ReadAt(volume.Whole, header.ExtHeaderOffset, ext)) {
      return Error{bytes.At(field), "volume extended header runs past the volume"};
    }
    // ReadAt has just shown that the offset lies inside the volume, so the subtraction cannot
    // wrap.
    if (ext.ExtHeaderSize < sizeof(ext) || ext.ExtHeaderSize > length - header.ExtHeaderOffset) {
      return Error{bytes.At(header.ExtHeaderOffset +
                            offsetof(pi::EFI_FIRMWARE_VOLUME_EXT_HEADER, ExtHeaderSize)),
                   "volume extended header size does not fit the volume"};
    }
    files = uint64_t{header.ExtHeaderOffset} + ext.ExtHeaderSize;
  }
  files = AlignUp(files, pi::FfsFileAlignment);
  // Rounding up can step past the end of a nearly full volume. The offset is then held at length,
  // and the walk finds no files.
  volume.FirstFileOffset = files < length ? static_cast<size_t>(files) : length;
  return volume;
}

// Takes an offset from the volume's first byte. It returns false so that Next and EndAt can end
// the walk and return in one statement.
bool VolumeFileWalk::Fail(size_t offset, const char* what) {
  error_ = {volume_.Whole.At(offset), what};
  ended_ = true;
  return false;
}

// The files end at offset: what follows to the volume's end is free space.
bool VolumeFileWalk::EndAt(uint64_t offset) {
  ended_ = true;
  const size_t length = volume_.Length();
  // The offset may lie past the end, because Next rounds it up: in a volume of 100 bytes, a file
  // ending at 99 gives 104. Holding it at 100 makes the free slice empty.
  freeSpace_ = offset < length ? static_cast<size_t>(offset) : length;
  const Bytes free = volume_.Whole.Slice(freeSpace_, length - freeSpace_);
  const size_t used = FirstByteNot(free, volume_.ErasePolarity ? 0xFF : 0x00);
  if (used != free.Size) {
    return Fail(freeSpace_ + used, "volume free space holds data: a file there overlaps the one "
                                   "before or has an erased header");
  }
  return false;
}

// The file argument means something only when the result is true: a file refused by the checks
// after ReadFfsFile has already been stored in it.
bool VolumeFileWalk::Next(FfsFile& file) {
  if (ended_) {
    return false;
  }
  // next_ holds the unrounded end of the file before: after one ending at 0x4D, the next header is
  // sought at 0x50.
  const uint64_t offset = AlignUp(next_, pi::FfsFileAlignment);
  const size_t length = volume_.Length();
  // The first test protects the subtraction in the second from wrapping.
  if (offset >= length || length - offset < sizeof(pi::EFI_FFS_FILE_HEADER)) {
    return EndAt(offset);
  }
  const auto at = static_cast<size_t>(offset);
  const Bytes rest = volume_.Whole.Slice(at, length - at);
  if (AllBytesAre(rest.Slice(0, sizeof(pi::EFI_FFS_FILE_HEADER)),
                  volume_.ErasePolarity ? 0xFF : 0x00)) {
    return EndAt(offset);
  }
  const Result<FfsFile> read = ReadFfsFile(rest, volume_.ErasePolarity);
  if (!read.Ok()) {
    error_ = read.Failure();
    ended_ = true;
    return false;
  }
  file = read.Value();
  if (file.Large() && !volume_.AdmitsLargeFiles()) {
    return Fail(at + offsetof(pi::EFI_FFS_FILE_HEADER, Attributes),
                "large FFS file in an FFS2 volume, which admits none");
  }
  // The file's data must be aligned as counted from the volume's first byte. A file at 0x48 with a
  // 24-byte header has its data at 0x60, which suits an alignment of 32 but not of 64. The mask
  // relies on DataAlignment being a power of two.
  if (((at + file.HeaderSize) & (file.DataAlignment - 1)) != 0) {
    return Fail(at + offsetof(pi::EFI_FFS_FILE_HEADER, Attributes),
                "FFS file data is not at the alignment its attributes declare");
  }
  // An aligned offset gives an aligned address only if the volume itself is placed at least as
  // strictly.
  if (file.DataAlignment > volume_.Alignment) {
    return Fail(at + offsetof(pi::EFI_FFS_FILE_HEADER, Attributes),
                "FFS file needs a larger alignment than its volume's");
  }
  next_ = offset + file.Size;
  return true;
}

} // namespace formats
