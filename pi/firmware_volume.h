#pragma once

// Firmware volume layout (UEFI PI): the volume header, its block map, the attributes a volume
// declares and the file-system GUIDs that name the FFS formats.

#include "pi/base.h"

namespace pi {

inline constexpr uint32_t EFI_FVH_SIGNATURE = 0x4856465F; // "_FVH"
inline constexpr uint8_t EFI_FVH_REVISION = 0x02;

// A volume of FFS version 2: every file size fits the 24-bit Size unless the file is large.
inline constexpr Guid EFI_FIRMWARE_FILE_SYSTEM2_GUID{
    0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
// FFS version 3: admits large files (EFI_FFS_FILE_HEADER2).
inline constexpr Guid EFI_FIRMWARE_FILE_SYSTEM3_GUID{
    0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};
// The file that must end a volume holding the reset vector.
inline constexpr Guid EFI_FFS_VOLUME_TOP_FILE_GUID{
    0x1BA0062E, 0xC779, 0x4582, {0x85, 0x66, 0x33, 0x6A, 0xE8, 0xF7, 0x8F, 0x09}};

// EFI_FVB_ATTRIBUTES_2.
using FvbAttributes2 = uint32_t;

inline constexpr FvbAttributes2 EFI_FVB2_READ_DISABLED_CAP = 0x00000001;
inline constexpr FvbAttributes2 EFI_FVB2_READ_ENABLED_CAP = 0x00000002;
inline constexpr FvbAttributes2 EFI_FVB2_READ_STATUS = 0x00000004;
inline constexpr FvbAttributes2 EFI_FVB2_WRITE_DISABLED_CAP = 0x00000008;
inline constexpr FvbAttributes2 EFI_FVB2_WRITE_ENABLED_CAP = 0x00000010;
inline constexpr FvbAttributes2 EFI_FVB2_WRITE_STATUS = 0x00000020;
inline constexpr FvbAttributes2 EFI_FVB2_LOCK_CAP = 0x00000040;
inline constexpr FvbAttributes2 EFI_FVB2_LOCK_STATUS = 0x00000080;
inline constexpr FvbAttributes2 EFI_FVB2_STICKY_WRITE = 0x00000200;
inline constexpr FvbAttributes2 EFI_FVB2_MEMORY_MAPPED = 0x00000400;
inline constexpr FvbAttributes2 EFI_FVB2_ERASE_POLARITY = 0x00000800;
inline constexpr FvbAttributes2 EFI_FVB2_READ_LOCK_CAP = 0x00001000;
inline constexpr FvbAttributes2 EFI_FVB2_READ_LOCK_STATUS = 0x00002000;
inline constexpr FvbAttributes2 EFI_FVB2_WRITE_LOCK_CAP = 0x00004000;
inline constexpr FvbAttributes2 EFI_FVB2_WRITE_LOCK_STATUS = 0x00008000;
// Alignment of the volume's first byte: 2 to the power of the field (bits 16 to 20).
inline constexpr FvbAttributes2 EFI_FVB2_ALIGNMENT = 0x001F0000;
inline constexpr uint32_t EFI_FVB2_ALIGNMENT_SHIFT = 16;
inline constexpr FvbAttributes2 EFI_FVB2_WEAK_ALIGNMENT = 0x80000000;

constexpr FvbAttributes2 FvbAlignmentAttribute(uint32_t log2_alignment) {
  return (log2_alignment << EFI_FVB2_ALIGNMENT_SHIFT) & EFI_FVB2_ALIGNMENT;
}

static_assert(FvbAlignmentAttribute(7) == 0x00070000); // EFI_FVB2_ALIGNMENT_128

// EFI_FIRMWARE_VOLUME_HEADER up to its block map, which follows it: entries of
// EFI_FV_BLOCK_MAP_ENTRY ending with an entry of zeros. HeaderLength covers both.
struct EFI_FIRMWARE_VOLUME_HEADER {
  uint8_t ZeroVector[16];
  Guid FileSystemGuid;
  uint64_t FvLength;
  uint32_t Signature;
  FvbAttributes2 Attributes;
  uint16_t HeaderLength;
  uint16_t Checksum;        // the 16-bit words of the whole header sum to zero
  uint16_t ExtHeaderOffset; // zero: no extended header
  uint8_t Reserved[1];
  uint8_t Revision;
};

static_assert(sizeof(EFI_FIRMWARE_VOLUME_HEADER) == 56);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid) == 16);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength) == 32);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature) == 40);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes) == 44);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength) == 48);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum) == 50);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset) == 52);
static_assert(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision) == 55);

struct EFI_FV_BLOCK_MAP_ENTRY {
  uint32_t NumBlocks;
  uint32_t Length;
};

static_assert(sizeof(EFI_FV_BLOCK_MAP_ENTRY) == 8);

// Extended header, found at ExtHeaderOffset when that is not zero.
struct EFI_FIRMWARE_VOLUME_EXT_HEADER {
  Guid FvName;
  uint32_t ExtHeaderSize;
};

static_assert(sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) == 20);

// Files start on 8-byte boundaries from the volume's start.
inline constexpr uint32_t FfsFileAlignment = 8;

} // namespace pi
