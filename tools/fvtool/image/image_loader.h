// Loads an image as a PEI loader does: headers and every section at its RVA, zero-filled to its
// virtual size, relocated from the image's ImageBase to where the loader puts it.
#pragma once

#include "tools/fvtool/common/bytes.h"

namespace fvtool {

struct LoadedImage {
  uint64_t base = 0; // the address of RVA 0
  Bytes memory;      // SizeOfImage bytes from RVA 0
};

// `address` is where the loader puts the file's first byte; a TE image then runs at base
// address + BaseOffset, a PE32 image at base address.
LoadedImage LoadImage(ByteView file, uint64_t address);

} // namespace fvtool
