// HOB formats of PI the module walks and builds: the generic header and GUID extension HOBs.
#pragma once

#include "peim/base/efi_types.h"

inline constexpr UINT16 EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
inline constexpr UINT16 EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

struct EFI_HOB_GENERIC_HEADER {
  UINT16 HobType;
  UINT16 HobLength;
  UINT32 Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8);

struct EFI_HOB_GUID_TYPE {
  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Name;
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24);

// Largest data part of a GUID HOB: HobLength is 16 bits and includes the 24-byte header.
inline constexpr UINT32 kMaxGuidHobDataLength = 0xFFFF - sizeof(EFI_HOB_GUID_TYPE);

inline void* GuidHobData(EFI_HOB_GUID_TYPE* hob) { return reinterpret_cast<UINT8*>(hob) + 24; }
