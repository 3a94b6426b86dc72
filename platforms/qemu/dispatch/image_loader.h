#pragma once

// The PEIM images of the volume, TE or PE32: checked for execution in place at their flash
// address, and loaded into memory with their base relocations applied.

#include <stdint.h>

namespace qemu {

struct PeimFile;

struct LoadedImage {
  uint32_t Base; // the address the image's RVAs count from
  uint32_t Entry;
  uint32_t Size; // bytes from the load address
};

// The image as it executes in place; a mismatch between its ImageBase or its section layout and
// its flash address ends the run with a message.
LoadedImage ImageInPlace(const PeimFile& peim);

// Loads the image at destination (capacity bytes), applies its relocations and answers it.
LoadedImage LoadImageIntoMemory(const PeimFile& peim, uint32_t destination, uint32_t capacity);

} // namespace qemu
