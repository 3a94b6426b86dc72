// The firmware descriptor the platform keeps in flash (layouts 3 and 4), its pointer below the
// reset vector, and the HOBs that carry its copy and a second descriptor's address.
#pragma once

#include "peim/base/efi_types.h"

// {7AADA700-E975-4B8A-BF33-EFB943412A49}: a byte copy of the descriptor.
inline constexpr EFI_GUID FirmwareDescriptorHobGuid = {
    0x7AADA700, 0xE975, 0x4B8A, {0xBF, 0x33, 0xEF, 0xB9, 0x43, 0x41, 0x2A, 0x49}};
// {46381A97-CC58-4115-AE6F-554F2E2E7206}: its first u32 is a descriptor's physical address.
inline constexpr EFI_GUID DescriptorPointerHobGuid = {
    0x46381A97, 0xCC58, 0x4115, {0xAE, 0x6F, 0x55, 0x4F, 0x2E, 0x2E, 0x72, 0x06}};

// Component names of a layout-4 table, compared as 16 raw bytes:
// b7 3f e4 97 b9 2e 41 6e 83 26 45 ad 0d 27 00 91.
inline constexpr EFI_GUID ScrtmComponentName = {
    0x97E43FB7, 0x2EB9, 0x6E41, {0x83, 0x26, 0x45, 0xAD, 0x0D, 0x27, 0x00, 0x91}};
// a8 81 d5 67 6c b0 4e ee 84 35 2e 72 d3 3e 45 b5.
inline constexpr EFI_GUID BlobComponentName = {
    0x67D581A8, 0xB06C, 0xEE4E, {0x84, 0x35, 0x2E, 0x72, 0xD3, 0x3E, 0x45, 0xB5}};

// A u32 holding the descriptor's address; 0 (and 0xFFFFFFFF, erased flash) when there is none.
inline constexpr UINT32 kFirmwareDescriptorPointerAddress = 0xFFFFFF28;
inline constexpr UINT32 kNoFirmwareDescriptor = 0xFFFFFFFF;

inline constexpr UINT32 kDescriptorLayoutVersionOffset = 0x004; // u16

// Layout 4: a table of 32 named components.
inline constexpr UINT16 kDescriptorLayout4 = 4;
inline constexpr UINT32 kLayout4CopySize = 0x4000;
inline constexpr UINT32 kLayout4ComponentsOffset = 0x000C;
inline constexpr UINT32 kComponentEntrySize = 256;
inline constexpr UINT32 kComponentCount = 32;
inline constexpr UINT32 kComponentBaseOffset = 0x00;   // u32
inline constexpr UINT32 kComponentLengthOffset = 0x04; // u32
inline constexpr UINT32 kComponentBlockOffset = 0x08;
inline constexpr UINT32 kComponentBlockSize = 128;
inline constexpr UINT32 kComponentNameOffset = 0x89; // unaligned GUID
inline constexpr UINT32 kLayout4VersionPart1Offset = 0x200C;
inline constexpr UINT32 kLayout4VersionPart2Offset = 0x2024;

// Layout 3: one firmware blob and its block.
inline constexpr UINT16 kDescriptorLayout3 = 3;
inline constexpr UINT32 kLayout3CopySize = 0x1000;
inline constexpr UINT32 kLayout3BlockSizeOffset = 0x00C; // u32, must be kLayout3BlockSize
inline constexpr UINT32 kLayout3BlobBaseOffset = 0x010;
inline constexpr UINT32 kLayout3BlobLengthOffset = 0x014;
inline constexpr UINT32 kLayout3SecondBaseOffset = 0x020;
inline constexpr UINT32 kLayout3SecondLengthOffset = 0x024;
inline constexpr UINT32 kLayout3BlockOffset = 0x030;
inline constexpr UINT32 kLayout3BlockSize = 0x180;
inline constexpr UINT32 kLayout3CheckWordOffset = 0x330;
inline constexpr UINT32 kLayout3VersionPart1Offset = 0x340;
inline constexpr UINT32 kLayout3VersionPart2Offset = 0x358;

inline constexpr UINT32 kVersionPart1Size = 16;
inline constexpr UINT32 kVersionPart2Size = 56;

// UEFI_PLATFORM_FIRMWARE_BLOB: the event data of the firmware-blob event.
struct UEFI_PLATFORM_FIRMWARE_BLOB {
  UINT64 BlobBase;
  UINT64 BlobLength;
};
static_assert(sizeof(UEFI_PLATFORM_FIRMWARE_BLOB) == 16);

// The descriptor copy in FirmwareDescriptorHob, built from flash on first use, or null. length
// (optional) receives the copy's size in bytes.
const UINT8* GetFirmwareDescriptor(UINT32* length = nullptr);

// Searches a layout-4 copy (kLayout4CopySize bytes) for the entry named name. EFI_NOT_STARTED
// when no entry carries the name; the outputs are written only on EFI_SUCCESS.
EFI_STATUS FindComponent(const UINT8* descriptor, const EFI_GUID* name, UINT32* base,
                         UINT32* length, UINT8* index);

// A descriptor in one of two places: a copy in memory, or flash at a physical address (read
// only through the hardware primitives). Every read is bounded by size.
struct DescriptorSource {
  const UINT8* Copy;
  UINT32 Address;
  UINT32 Size;
};

// Reads count bytes at offset; false (nothing read) when they lie outside the source.
bool ReadDescriptorBytes(const DescriptorSource& source, UINT32 offset, void* destination,
                         UINT32 count);
// A u32 at offset, 0 when it lies outside the source.
UINT32 ReadDescriptorU32(const DescriptorSource& source, UINT32 offset);
// The layout version when the source holds the whole of that layout's copy, else 0.
UINT16 DescriptorLayout(const DescriptorSource& source);
EFI_STATUS FindComponentIn(const DescriptorSource& source, const EFI_GUID& name, UINT32* base,
                           UINT32* length, UINT8* index);
// The descriptor at a physical address as a source, sized for its layout; false when the address
// is none (0 or 0xFFFFFFFF) or the descriptor would run past the top of the address space.
bool PhysicalDescriptor(UINT32 address, DescriptorSource* source);
