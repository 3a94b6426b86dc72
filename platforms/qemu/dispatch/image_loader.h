#pragma once

// The PEIM images of the volume, TE or PE32, read by the format readers (formats/pe_image.h):
// checked for execution in place at their flash address, and loaded into memory with their base
// relocations applied. A malformed image ends the run with a message naming the PEIM.

#include <stdint.h>

namespace qemu {

struct PeimFile;

struct LoadedImage {
  uint32_t Base; // the address the image's RVAs count from
  uint32_t Entry;
  uint32_t Size; // bytes from the load address
};

// The image as it executes in place at its flash address; an ImageBase or a section layout that
// does not match that address ends the run with a message.
LoadedImage ImageInPlace(const PeimFile& peim);

// Loads the image into destination (capacity bytes), which the image will see at address
// destinationAddress, applies its relocations and answers it.
LoadedImage LoadImageIntoMemory(const PeimFile& peim, uint8_t* destination, uint32_t capacity,
                                uint32_t destinationAddress);

} // namespace qemu
