// Builds a firmware volume (FFS2, erase polarity 1) from FFS files at the address where it will
// lie in flash: files in the given order, each at an 8-byte boundary with a pad file before it
// where its data alignment needs one, and the images of the files that run in place during PEI
// rebased to their flash addresses and verified.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/fvtool/common/bytes.h"
#include "tools/fvtool/ffs/ffs_reader.h"

namespace fvtool {

struct VolumeLayout {
  uint64_t base = 0;            // address of the volume's first byte
  uint32_t block_size = 0x1000; // of the block map; the volume is whole blocks
  std::optional<uint64_t> size; // the volume's size; by default the fewest blocks
};

struct RebasedImage {
  uint32_t offset = 0; // of the image's first byte in the volume
  uint64_t base = 0;   // where it executes
};

struct BuiltVolume {
  Bytes bytes;
  std::vector<RebasedImage> images;
};

// `files` are FFS files as the ffs command makes them, each read as ReadStandaloneFfsFile reads
// it, the reader of the listing. Throws
// FormatError for a malformed file, a base not aligned to what the files need, too small a size,
// a volume that would end past 4 GiB, or an image that cannot execute in place where it lands.
BuiltVolume BuildVolume(const std::vector<Bytes>& files, const VolumeLayout& layout);

} // namespace fvtool
