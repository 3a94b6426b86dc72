#pragma once

// Sections of FFS files (UEFI PI): the section header and its large form, the section types, the
// version section and the dependency-expression opcodes.

#include "pi/base.h"

namespace pi {

using EfiSectionType = uint8_t;

inline constexpr EfiSectionType EFI_SECTION_ALL = 0x00;
inline constexpr EfiSectionType EFI_SECTION_COMPRESSION = 0x01;
inline constexpr EfiSectionType EFI_SECTION_GUID_DEFINED = 0x02;
inline constexpr EfiSectionType EFI_SECTION_DISPOSABLE = 0x03;
inline constexpr EfiSectionType EFI_SECTION_PE32 = 0x10;
inline constexpr EfiSectionType EFI_SECTION_PIC = 0x11;
inline constexpr EfiSectionType EFI_SECTION_TE = 0x12;
inline constexpr EfiSectionType EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr EfiSectionType EFI_SECTION_VERSION = 0x14;
inline constexpr EfiSectionType EFI_SECTION_USER_INTERFACE = 0x15;
inline constexpr EfiSectionType EFI_SECTION_COMPATIBILITY16 = 0x16;
inline constexpr EfiSectionType EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
inline constexpr EfiSectionType EFI_SECTION_FREEFORM_SUBTYPE_GUID = 0x18;
inline constexpr EfiSectionType EFI_SECTION_RAW = 0x19;
inline constexpr EfiSectionType EFI_SECTION_PEI_DEPEX = 0x1B;
inline constexpr EfiSectionType EFI_SECTION_MM_DEPEX = 0x1C;

// EFI_COMMON_SECTION_HEADER. Size is 24 bits, little-endian, the header included.
struct EFI_COMMON_SECTION_HEADER {
  uint8_t Size[3];
  EfiSectionType Type;
};

static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);

// EFI_COMMON_SECTION_HEADER2, the large form: Size all ones, the size in ExtendedSize.
struct EFI_COMMON_SECTION_HEADER2 {
  uint8_t Size[3];
  EfiSectionType Type;
  uint32_t ExtendedSize;
};

static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8);
static_assert(offsetof(EFI_COMMON_SECTION_HEADER2, ExtendedSize) == 4);

// The Size value that marks the large form.
inline constexpr uint32_t SectionSizeInExtendedSize = 0x00FFFFFF;

// Sections start on 4-byte boundaries from the start of the file's data.
inline constexpr uint32_t FfsSectionAlignment = 4;

// EFI_SECTION_VERSION data: BuildNumber, then a NUL-terminated UCS-2 version string.
// EFI_SECTION_USER_INTERFACE data is a NUL-terminated UCS-2 file name.
struct EFI_VERSION_SECTION_DATA {
  uint16_t BuildNumber;
};

static_assert(sizeof(EFI_VERSION_SECTION_DATA) == 2);

// Dependency-expression opcodes. PUSH, BEFORE and AFTER are followed by a GUID; a PEI
// dependency expression uses PUSH, AND, OR, NOT, TRUE, FALSE and END.
using DepexOpcode = uint8_t;

inline constexpr DepexOpcode EFI_DEP_BEFORE = 0x00;
inline constexpr DepexOpcode EFI_DEP_AFTER = 0x01;
inline constexpr DepexOpcode EFI_DEP_PUSH = 0x02;
inline constexpr DepexOpcode EFI_DEP_AND = 0x03;
inline constexpr DepexOpcode EFI_DEP_OR = 0x04;
inline constexpr DepexOpcode EFI_DEP_NOT = 0x05;
inline constexpr DepexOpcode EFI_DEP_TRUE = 0x06;
inline constexpr DepexOpcode EFI_DEP_FALSE = 0x07;
inline constexpr DepexOpcode EFI_DEP_END = 0x08;
inline constexpr DepexOpcode EFI_DEP_SOR = 0x09;

} // namespace pi
