#pragma once

// A firmware volume of FFS files: its header, header checksum, block map and extended header,
// then the walk of its files up to the free space, which must be erased to the volume's end.

#include "formats/bytes.h"
#include "formats/error.h"
#include "formats/ffs_file.h"
#include "formats/walk.h"
#include "pi/firmware_volume.h"

namespace formats {

struct FirmwareVolume {
  Bytes Whole; // FvLength bytes from the header
  pi::Guid FileSystem{};
  bool ErasePolarity = true;
  uint16_t HeaderLength = 0;
  uint64_t Alignment = 1;       // of the volume's first byte, from the attributes
  uint16_t ExtHeaderOffset = 0; // zero: no extended header
  size_t FirstFileOffset = 0;   // where the files start, 8-byte aligned

  constexpr size_t Length() const { return Whole.Size; }
  // FFS3 admits large files.
  constexpr bool AdmitsLargeFiles() const {
    return FileSystem == pi::EFI_FIRMWARE_FILE_SYSTEM3_GUID;
  }
};

// Checks the header at the start of bytes: signature, revision 2, an FFS file system, a length
// within bytes, a header length that holds the block map, the checksum, a block map that covers
// the volume, and an extended header within the volume.
Result<FirmwareVolume> OpenVolume(Bytes bytes);

// The walk of a volume's files. Each file is read as ReadFfsFile reads it, with the volume's
// erase polarity; a large file in an FFS2 volume, and a file whose data is not at the alignment
// it declares or needs more than the volume's, are refused. The walk ends at the first erased
// file header or where no header fits; every byte from there to the volume's end must be erased.
class VolumeFileWalk {
public:
  explicit VolumeFileWalk(const FirmwareVolume& volume)
      : volume_(volume), next_(volume.FirstFileOffset) {}

  bool Next(FfsFile& file);
  [[nodiscard]] Error TakeError() const { return error_; }
  // Where the free space starts, once the walk has ended without an error.
  size_t FreeSpaceOffset() const { return freeSpace_; }

  WalkIterator<VolumeFileWalk, FfsFile> begin() {
    return WalkIterator<VolumeFileWalk, FfsFile>(*this);
  }
  WalkIterator<VolumeFileWalk, FfsFile> end() { return {}; }

private:
  bool EndAt(uint64_t offset);
  bool Fail(size_t offset, const char* what);

  FirmwareVolume volume_;
  uint64_t next_;
  size_t freeSpace_ = 0;
  bool ended_ = false;
  Error error_{};
};

} // namespace formats
