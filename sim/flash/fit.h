// The Firmware Interface Table: its entries, the table with its "_FIT_   " header, and the FIT
// pointer at 0xFFFFFFC0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/flash/flash_image.h"

namespace sim {

inline constexpr uint32_t kFitPointer = 0xFFFFFFC0;

inline constexpr uint8_t kFitTypeStartupAcm = 0x02;
inline constexpr uint8_t kFitTypeKeyManifest = 0x0B;
inline constexpr uint8_t kFitTypeBootPolicyManifest = 0x0C;
inline constexpr uint8_t kFitCheckValid = 0x80; // C_V, bit 7 of the type byte

// The processor-match fields of a version-0x0200 startup ACM entry (bytes 8 to 11 and 15).
struct AcmProcessorMatch {
  uint8_t v1 = 0; // family and model: signature bits 11:4
  uint8_t v2 = 0; // bits 3:0 processor type (signature 13:12), bits 7:4 extended model (19:16)
  uint8_t m1 = 0;
  uint8_t m2 = 0;
  uint8_t x = 0; // bits 7:4 mask, bits 3:0 value of signature bits 23:20

  // The fields that match exactly this processor signature in every tested bit.
  static AcmProcessorMatch For(uint32_t signature);
};

// One 16-byte FIT entry.
struct FitEntry {
  uint64_t address = 0;
  uint32_t size = 0; // 24 bits
  uint8_t reserved = 0;
  uint16_t version = 0x0100;
  uint8_t type = 0; // bits 6:0 the type, bit 7 C_V
  uint8_t checksum = 0;

  static FitEntry StartupAcm(uint32_t address);
  static FitEntry StartupAcm(uint32_t address, const AcmProcessorMatch& match);
  static FitEntry Manifest(uint8_t type, uint32_t address, uint32_t size);
  std::array<uint8_t, 16> Bytes() const;
};

// The table: a header entry and the entries in order.
struct Fit {
  std::vector<FitEntry> entries;
  std::array<uint8_t, 8> signature = {'_', 'F', 'I', 'T', '_', ' ', ' ', ' '};
  uint8_t header_type = 0x00;               // 0x80 sets C_V on the header
  std::optional<uint32_t> count_override{}; // the header's count; default entries + 1
  uint16_t header_version = 0x0100;

  std::vector<uint8_t> Bytes() const;
};

// Places the table at address and points the FIT pointer at it.
void PlaceFit(FlashImage& flash, uint32_t address, const Fit& fit);
// Places only the FIT pointer (for pointers with a high dword, or to nothing).
void PlaceFitPointer(FlashImage& flash, uint64_t value);

} // namespace sim
