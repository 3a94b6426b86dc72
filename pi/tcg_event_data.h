#pragma once

// Event data of TCG PC Client events the platform side writes or interprets: the Spec ID event
// that opens a crypto-agile log, the StartupLocality event, and UEFI_PLATFORM_FIRMWARE_BLOB.

#include <stddef.h>
#include <stdint.h>

namespace pi {

// TCG_EfiSpecIDEvent: the event data of the first record of a crypto-agile log, a SHA-1 format
// record in PCR 0 of type EV_NO_ACTION with an all-zero digest. Its size is
// DigestSizesOffset + 4 * numberOfAlgorithms + 1 + vendorInfoSize.
namespace spec_id_event {

inline constexpr char Signature[16] = "Spec ID Event03";

inline constexpr size_t SignatureOffset = 0;
inline constexpr size_t PlatformClassOffset = 16;      // u32
inline constexpr size_t SpecVersionMinorOffset = 20;   // u8
inline constexpr size_t SpecVersionMajorOffset = 21;   // u8
inline constexpr size_t SpecErrataOffset = 22;         // u8
inline constexpr size_t UintnSizeOffset = 23;          // u8
inline constexpr size_t NumberOfAlgorithmsOffset = 24; // u32
inline constexpr size_t DigestSizesOffset = 28;        // {u16 algorithmId, u16 digestSize} each
inline constexpr size_t DigestSizeEntrySize = 4;

constexpr size_t VendorInfoSizeOffset(uint32_t numberOfAlgorithms) { // u8, then the vendor info
  return DigestSizesOffset + numberOfAlgorithms * DigestSizeEntrySize;
}

inline constexpr uint32_t PlatformClassClient = 0;
inline constexpr uint32_t PlatformClassServer = 1;
inline constexpr uint8_t SpecVersionMajor = 2;
inline constexpr uint8_t SpecVersionMinor = 0;
inline constexpr uint8_t UintnSize32 = 1;
inline constexpr uint8_t UintnSize64 = 2;

} // namespace spec_id_event

// TCG_EfiStartupLocalityEvent: EV_NO_ACTION event data that sets PCR 0's starting value to the
// locality from which the TPM was started.
namespace startup_locality_event {

inline constexpr char Signature[16] = "StartupLocality";

inline constexpr size_t SignatureOffset = 0;
inline constexpr size_t LocalityOffset = 16; // u8
inline constexpr size_t Size = 17;

} // namespace startup_locality_event

// Event data of EV_EFI_PLATFORM_FIRMWARE_BLOB.
struct UEFI_PLATFORM_FIRMWARE_BLOB {
  uint64_t BlobBase;
  uint64_t BlobLength;
};

static_assert(sizeof(UEFI_PLATFORM_FIRMWARE_BLOB) == 16);
static_assert(offsetof(UEFI_PLATFORM_FIRMWARE_BLOB, BlobLength) == 8);

} // namespace pi
