#pragma once

// Firmware file system files (UEFI PI): the file header and its large form, file types,
// attributes with the data alignment, the State bits and the integrity checks.

#include "pi/base.h"

namespace pi {

using EfiFvFiletype = uint8_t;

inline constexpr EfiFvFiletype EFI_FV_FILETYPE_ALL = 0x00;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_RAW = 0x01;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_FREEFORM = 0x02;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_PEI_CORE = 0x04;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_DXE_CORE = 0x05;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_PEIM = 0x06;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_APPLICATION = 0x09;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_MM = 0x0A;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_COMBINED_MM_DXE = 0x0C;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_MM_CORE = 0x0D;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_MM_STANDALONE = 0x0E;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_MM_CORE_STANDALONE = 0x0F;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_OEM_MIN = 0xC0;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_OEM_MAX = 0xDF;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_DEBUG_MIN = 0xE0;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_DEBUG_MAX = 0xEF;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_FFS_MIN = 0xF0;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_FFS_PAD = 0xF0;
inline constexpr EfiFvFiletype EFI_FV_FILETYPE_FFS_MAX = 0xFF;

// EFI_FFS_FILE_ATTRIBUTES.
using EfiFfsFileAttributes = uint8_t;

inline constexpr EfiFfsFileAttributes FFS_ATTRIB_LARGE_FILE = 0x01;
inline constexpr EfiFfsFileAttributes FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
inline constexpr EfiFfsFileAttributes FFS_ATTRIB_FIXED = 0x04;
inline constexpr EfiFfsFileAttributes FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
inline constexpr uint32_t FFS_ATTRIB_DATA_ALIGNMENT_SHIFT = 3;
inline constexpr EfiFfsFileAttributes FFS_ATTRIB_CHECKSUM = 0x40;

// Alignment of a file's data (the bytes after its header) from the volume's start, by the value
// of FFS_ATTRIB_DATA_ALIGNMENT: without FFS_ATTRIB_DATA_ALIGNMENT_2 the first row, with it the
// second.
inline constexpr uint32_t FfsDataAlignments[2][8] = {
    {1, 16, 128, 512, 1024, 4 * 1024, 32 * 1024, 64 * 1024},
    {128 * 1024, 256 * 1024, 512 * 1024, 1024 * 1024, 2 * 1024 * 1024, 4 * 1024 * 1024,
     8 * 1024 * 1024, 16 * 1024 * 1024}};

constexpr uint32_t FfsDataAlignment(EfiFfsFileAttributes attributes) {
  uint32_t row = (attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? 1 : 0;
  uint32_t column = (attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
  return FfsDataAlignments[row][column];
}

static_assert(FfsDataAlignment(2 << FFS_ATTRIB_DATA_ALIGNMENT_SHIFT) == 128);

// EFI_FFS_FILE_STATE bits. They are set in the order listed; in a volume of erase polarity 1
// the stored byte holds their complement.
using EfiFfsFileState = uint8_t;

inline constexpr EfiFfsFileState EFI_FILE_HEADER_CONSTRUCTION = 0x01;
inline constexpr EfiFfsFileState EFI_FILE_HEADER_VALID = 0x02;
inline constexpr EfiFfsFileState EFI_FILE_DATA_VALID = 0x04;
inline constexpr EfiFfsFileState EFI_FILE_MARKED_FOR_UPDATE = 0x08;
inline constexpr EfiFfsFileState EFI_FILE_DELETED = 0x10;
inline constexpr EfiFfsFileState EFI_FILE_HEADER_INVALID = 0x20;

// A complete, valid file.
inline constexpr EfiFfsFileState FfsValidFileState =
    EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;

// IntegrityCheck.File of a file without FFS_ATTRIB_CHECKSUM.
inline constexpr uint8_t FFS_FIXED_CHECKSUM = 0xAA;

// EFI_FFS_INTEGRITY_CHECK: Header makes the header's bytes sum to zero, counted with State and
// File as zero; File makes the data's bytes sum to zero when FFS_ATTRIB_CHECKSUM is set.
struct EFI_FFS_INTEGRITY_CHECK {
  uint8_t Header;
  uint8_t File;
};

// EFI_FFS_FILE_HEADER. Size is 24 bits, little-endian, the header included.
struct EFI_FFS_FILE_HEADER {
  Guid Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EfiFvFiletype Type;
  EfiFfsFileAttributes Attributes;
  uint8_t Size[3];
  EfiFfsFileState State;
};

static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24);
static_assert(offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) == 16);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Attributes) == 19);
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20);
static_assert(offsetof(EFI_FFS_FILE_HEADER, State) == 23);

// EFI_FFS_FILE_HEADER2, the large form (FFS_ATTRIB_LARGE_FILE, Size zero): the size in
// ExtendedSize. The header checksum covers all of its 32 bytes.
struct EFI_FFS_FILE_HEADER2 {
  EFI_FFS_FILE_HEADER Header;
  uint64_t ExtendedSize;
};

static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 32);
static_assert(offsetof(EFI_FFS_FILE_HEADER2, ExtendedSize) == 24);

// Largest size the 24-bit Size can hold.
inline constexpr uint32_t MaxFfsFileSize = 0x00FFFFFF;

} // namespace pi
