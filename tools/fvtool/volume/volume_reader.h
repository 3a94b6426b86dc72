// Reads a firmware volume of FFS files with the format readers: its header, checksum and block
// map, then every file up to the free space, which must be erased to the volume's end.
#pragma once

#include <cstdint>
#include <vector>

#include "pi/base.h"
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
  bool erase_polarity = true;
  uint32_t header_length = 0;
  uint64_t alignment = 1;
  std::vector<VolumeFile> files;
  uint64_t free_space_offset = 0;
};

// Throws FormatError for what formats::OpenVolume and formats::VolumeFileWalk refuse, for a
// file's contents as ReadFileContents refuses them, and for two files of one name.
FirmwareVolume ReadVolume(ByteView bytes);

} // namespace fvtool
