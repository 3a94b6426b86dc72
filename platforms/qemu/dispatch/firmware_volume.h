#pragma once

// The PEIMs of the ROM's firmware volume: each valid PEIM file with its image section (TE or
// PE32), its dependency expression and its user-interface name. The volume is checked as a PEI
// Foundation checks it (signature, header checksum, file-system GUID, file header checksums and
// states); a volume that fails ends the run with a message.

#include "pi/ffs.h"

namespace qemu {

struct PeimFile {
  const pi::EFI_FFS_FILE_HEADER* File; // the file handle
  const uint8_t* Image;
  uint32_t ImageAddress; // where the image lies in flash
  uint32_t ImageSize;
  bool ImageIsTe;
  const uint8_t* Depex; // none: no dependency expression (dispatch at once)
  uint32_t DepexSize;
  char Name[32]; // the UI name, ASCII
};

inline constexpr uint32_t PeimCapacity = 8;

// Fills peims from the volume whose bytes are volume (regionSize bytes of flash at address);
// answers their count.
uint32_t FindPeims(const uint8_t* volume, uint32_t regionSize, uint32_t address,
                   PeimFile (&peims)[PeimCapacity]);

} // namespace qemu
