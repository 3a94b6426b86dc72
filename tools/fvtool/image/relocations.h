// The base relocations of an image: read from its directory by the format reader, and applied to a
// buffer that holds the image's bytes at a known offset of RVA 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/base_relocations.h"
#include "tools/fvtool/common/bytes.h"

namespace fvtool {

// Every relocation of the directory, padding entries left out, in directory order. Throws for a
// malformed block, a type this tool does not apply, or a site in the headers or outside the image.
std::vector<formats::Relocation> ReadRelocations(const formats::Image& image);

// Adds `delta` to the address at every site; the byte at RVA r is buffer[r + rva_offset].
void ApplyRelocations(std::span<uint8_t> buffer, int64_t rva_offset,
                      const std::vector<formats::Relocation>& relocations, uint64_t delta);

} // namespace fvtool
