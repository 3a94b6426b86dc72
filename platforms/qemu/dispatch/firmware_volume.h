#pragma once

// The PEIMs of the ROM's firmware volume: each valid PEIM file with its image section (TE or
// PE32), its dependency expression and its user-interface name. The volume, its files and their
// sections are read by the format readers (formats/), which check them as a PEI Foundation
// does and more; a volume they refuse ends the run with a message naming the flash address.

#include "formats/bytes.h"
#include "pi/ffs.h"

namespace qemu {

struct PeimFile {
  const pi::EFI_FFS_FILE_HEADER* File = nullptr; // the file handle
  formats::Bytes Image;      // the image section's body; Image.Origin is its offset in the volume
  uint32_t ImageAddress = 0; // where the image lies in flash
  bool ImageIsTe = false;
  formats::Bytes Depex; // Data null: no dependency expression (dispatch at once)
  char Name[32] = {};   // the UI name, ASCII; "?" without one
};

inline constexpr uint32_t PeimCapacity = 8;

// Fills peims from the volume whose bytes are volume (regionSize bytes of flash at address);
// answers their count.
uint32_t FindPeims(const uint8_t* volume, uint32_t regionSize, uint32_t address,
                   PeimFile (&peims)[PeimCapacity]);

} // namespace qemu
