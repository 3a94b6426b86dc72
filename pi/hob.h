#pragma once

// HOB formats (UEFI PI): the generic header, the HOB types, the GUID extension HOB that carries
// every record of the measured-boot module, the handoff information table and the memory pool.

#include "pi/base.h"

namespace pi {

inline constexpr uint16_t EFI_HOB_TYPE_HANDOFF = 0x0001;
inline constexpr uint16_t EFI_HOB_TYPE_MEMORY_ALLOCATION = 0x0002;
inline constexpr uint16_t EFI_HOB_TYPE_RESOURCE_DESCRIPTOR = 0x0003;
inline constexpr uint16_t EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
inline constexpr uint16_t EFI_HOB_TYPE_FV = 0x0005;
inline constexpr uint16_t EFI_HOB_TYPE_CPU = 0x0006;
inline constexpr uint16_t EFI_HOB_TYPE_MEMORY_POOL = 0x0007;
inline constexpr uint16_t EFI_HOB_TYPE_FV2 = 0x0009;
inline constexpr uint16_t EFI_HOB_TYPE_UEFI_CAPSULE = 0x000B;
inline constexpr uint16_t EFI_HOB_TYPE_FV3 = 0x000C;
inline constexpr uint16_t EFI_HOB_TYPE_UNUSED = 0xFFFE;
inline constexpr uint16_t EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

// HOBs start on 8-byte boundaries; a PEI Foundation may round a HobLength up to this multiple.
inline constexpr uint16_t HobAlignment = 8;

struct EFI_HOB_GENERIC_HEADER {
  uint16_t HobType;
  uint16_t HobLength; // bytes of the whole HOB, header included
  uint32_t Reserved;
};

static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8);
static_assert(offsetof(EFI_HOB_GENERIC_HEADER, HobLength) == 2);

// GUID extension HOB: the header, the Name, then the data.
struct EFI_HOB_GUID_TYPE {
  EFI_HOB_GENERIC_HEADER Header;
  Guid Name;
};

static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24);
static_assert(offsetof(EFI_HOB_GUID_TYPE, Name) == 8);

inline constexpr uint16_t GuidHobDataOffset = sizeof(EFI_HOB_GUID_TYPE);
inline constexpr uint16_t MaxGuidHobDataLength = 0xFFFF - GuidHobDataOffset;

static_assert(MaxGuidHobDataLength == 65511);

// Phase handoff information table: the first HOB of every list.
inline constexpr uint32_t EFI_HOB_HANDOFF_TABLE_VERSION = 0x0009;

struct EFI_HOB_HANDOFF_INFO_TABLE {
  EFI_HOB_GENERIC_HEADER Header;
  uint32_t Version;
  pi::BootMode BootMode;
  PhysicalAddress EfiMemoryTop;
  PhysicalAddress EfiMemoryBottom;
  PhysicalAddress EfiFreeMemoryTop;
  PhysicalAddress EfiFreeMemoryBottom;
  PhysicalAddress EfiEndOfHobList;
};

static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 56);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, Version) == 8);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, BootMode) == 12);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryTop) == 16);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiMemoryBottom) == 24);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiFreeMemoryTop) == 32);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiFreeMemoryBottom) == 40);
static_assert(offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList) == 48);

// Memory pool HOB: pool memory handed out by AllocatePool follows the header.
struct EFI_HOB_MEMORY_POOL {
  EFI_HOB_GENERIC_HEADER Header;
};

static_assert(sizeof(EFI_HOB_MEMORY_POOL) == 8);

} // namespace pi
