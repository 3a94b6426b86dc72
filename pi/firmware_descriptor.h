#pragma once

// The platform's firmware descriptor in flash (layouts 3 and 4), the fixed pointer that leads to
// it, and the two HOBs that carry it. All fields are little-endian and unaligned, so they are given
// as byte offsets from the start of the descriptor.

#include <stddef.h>
#include <stdint.h>

namespace pi::firmware_descriptor {

// Physical address of a u32 holding the descriptor's address, or 0 when there is none.
inline constexpr uint32_t PointerAddress = 0xFFFFFF28;

// Common to both layouts: a u16 layout version; bytes 0 to 3 and 6 to 11 carry no meaning.
inline constexpr size_t LayoutVersionOffset = 0x04;

// FirmwareDescriptorHob holds a byte copy of the descriptor: CopySizeV4 bytes when its layout
// version is 4, CopySizeOther otherwise. DescriptorPointerHob holds, in the first u32 of its data,
// the address of a descriptor (not a copy).
inline constexpr size_t CopySizeV4 = 0x4000;
inline constexpr size_t CopySizeOther = 0x1000;
inline constexpr size_t DescriptorPointerHobAddressOffset = 0;

namespace v4 {

inline constexpr uint16_t LayoutVersion = 4;
inline constexpr size_t CopySize = CopySizeV4;

inline constexpr size_t ComponentsOffset = 0x000C;
inline constexpr size_t ComponentCount = 32;
inline constexpr size_t ComponentEntrySize = 256;
inline constexpr size_t VersionPart1Offset = 0x200C;
inline constexpr size_t VersionPart1Size = 16;
inline constexpr size_t VersionPart2Offset = 0x2024;
inline constexpr size_t VersionPart2Size = 56;

constexpr size_t ComponentOffset(size_t index) {
  return ComponentsOffset + index * ComponentEntrySize;
}

// Within a component entry.
inline constexpr size_t ComponentBaseOffset = 0x00;   // u32 address of the component
inline constexpr size_t ComponentLengthOffset = 0x04; // u32 length in bytes
inline constexpr size_t ComponentBlockOffset = 0x08;  // the bytes measured for the component
inline constexpr size_t ComponentBlockSize = 128;
inline constexpr size_t ComponentNameOffset = 0x89; // 16 bytes: the raw bytes of a GUID
inline constexpr size_t ComponentNameSize = 16;

static_assert(ComponentOffset(ComponentCount) == VersionPart1Offset);
static_assert(ComponentNameOffset + ComponentNameSize + 103 == ComponentEntrySize);
static_assert(VersionPart2Offset + VersionPart2Size <= CopySize);

} // namespace v4

namespace v3 {

inline constexpr uint16_t LayoutVersion = 3;
inline constexpr size_t CopySize = CopySizeOther;

inline constexpr size_t BlockSizeOffset = 0x00C; // u32, RequiredBlockSize
inline constexpr uint32_t RequiredBlockSize = 0x180;
inline constexpr size_t BlobBaseOffset = 0x010;     // u32 address of the firmware component
inline constexpr size_t BlobLengthOffset = 0x014;   // u32 its length
inline constexpr size_t SecondBaseOffset = 0x020;   // u32
inline constexpr size_t SecondLengthOffset = 0x024; // u32
inline constexpr size_t BlockOffset = 0x030;        // the bytes measured for the firmware
inline constexpr size_t BlockSize = 384;
inline constexpr size_t CheckWordOffset = 0x330; // u32
inline constexpr size_t VersionPart1Offset = 0x340;
inline constexpr size_t VersionPart1Size = 16;
inline constexpr size_t VersionPart2Offset = 0x358;
inline constexpr size_t VersionPart2Size = 56;

static_assert(BlockSize == RequiredBlockSize);
static_assert(BlockOffset + BlockSize <= CheckWordOffset);
static_assert(VersionPart2Offset + VersionPart2Size <= CopySize);

} // namespace v3

} // namespace pi::firmware_descriptor
