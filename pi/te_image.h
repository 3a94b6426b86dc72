#pragma once

// The Terse Executable header (UEFI PI): a PE32 image whose DOS, PE and optional headers are
// replaced by this header, followed by the original section table and sections.

#include "pi/base.h"
#include "pi/pe_coff.h"

namespace pi {

inline constexpr uint16_t EFI_TE_IMAGE_HEADER_SIGNATURE = 0x5A56; // "VZ"

inline constexpr uint32_t EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC = 0;
inline constexpr uint32_t EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG = 1;

// StrippedSize is the count of bytes of the PE32 before its section table. Every RVA and
// ImageBase keep their PE32 values: the byte at RVA r lies at the TE file offset
// r - StrippedSize + sizeof(EFI_TE_IMAGE_HEADER), and a loader that places the header at address
// A runs the image as if its base were A + sizeof(EFI_TE_IMAGE_HEADER) - StrippedSize.
struct EFI_TE_IMAGE_HEADER {
  uint16_t Signature;
  uint16_t Machine;
  uint8_t NumberOfSections;
  uint8_t Subsystem;
  uint16_t StrippedSize;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint64_t ImageBase;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[2]; // base relocations, debug
};

static_assert(sizeof(EFI_TE_IMAGE_HEADER) == 40);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, StrippedSize) == 6);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, AddressOfEntryPoint) == 8);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, BaseOfCode) == 12);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, ImageBase) == 16);
static_assert(offsetof(EFI_TE_IMAGE_HEADER, DataDirectory) == 24);

} // namespace pi
