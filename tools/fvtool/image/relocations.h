// The base relocations of an image: read from its directory, and applied to a buffer that holds
// the image's bytes at a known offset of RVA 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/fvtool/image/executable_image.h"

namespace fvtool {

struct Relocation {
  uint32_t rva;
  uint16_t type; // EFI_IMAGE_REL_BASED_HIGHLOW or EFI_IMAGE_REL_BASED_DIR64
  uint32_t Width() const;
};

// Every relocation of the directory, padding entries left out, in directory order. Throws for a
// malformed block, a type this tool does not apply, or a site in the headers or outside the image.
std::vector<Relocation> ReadRelocations(ByteView file, const ExecutableImage& image);

// Adds `delta` to the address at every site; the byte at RVA r is buffer[r + rva_offset].
void ApplyRelocations(std::span<uint8_t> buffer, int64_t rva_offset,
                      const std::vector<Relocation>& relocations, uint64_t delta);

} // namespace fvtool
