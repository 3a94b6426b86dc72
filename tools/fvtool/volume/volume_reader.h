// Reads a firmware volume of FFS files: its header, checksum and block map, then every file up
// to the free space, which must be erased to the volume's end.
#pragma once

#include <cstdint>
#include <vector>

#include "pi/base.h"
#include "pi/firmware_volume.h"
#include "tools/fvtool/common/bytes.h"
#include "tools/fvtool/ffs/ffs_reader.h"

namespace fvtool {

struct VolumeFile {
  uint32_t offset = 0; // of the file's header from the volume's start
  FfsFile file;
};

struct FirmwareVolume {
  pi::Guid file_system{};
  uint64_t length = 0;
  uint32_t attributes = 0;
  bool erase_polarity = true;
  uint32_t header_length = 0;
  uint64_t alignment = 1;
  std::vector<pi::EFI_FV_BLOCK_MAP_ENTRY> block_map;
  std::vector<VolumeFile> files;
  uint64_t free_space_offset = 0;
};

// Throws FormatError for a malformed header, block map or file, overlapping files, a file whose
// data is not at the alignment it declares, or data in the free space.
FirmwareVolume ReadVolume(ByteView bytes);

} // namespace fvtool
