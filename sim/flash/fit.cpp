/*
 * Encodes FIT entries and the table around them as bytes, and places the table and its pointer in
 * a flash image. The static FitEntry functions choose the version and fields for each kind of
 * entry, FitEntry::Bytes packs one entry into 16 bytes, and Fit::Bytes puts the header before
 * them. PlaceFit writes the table and then points to it.
 */
#include "sim/flash/fit.h"

#include <algorithm>

namespace sim {

// For signature 0x906EA, v1 is 0x6E, v2 is 0x90 and x is 0xF0. The lowest four bits are dropped.
AcmProcessorMatch AcmProcessorMatch::For(uint32_t signature) {
  AcmProcessorMatch match;
  match.v1 = static_cast<uint8_t>(signature >> 4);
  match.m1 = 0xFF;
  // Keeps just the bits that are set in m2, 0xF3.
  match.v2 = static_cast<uint8_t>(((signature >> 12) & 0x03) | ((signature >> 12) & 0xF0));
  match.m2 = 0xF3;
  match.x = static_cast<uint8_t>(0xF0 | ((signature >> 20) & 0x0F));
  return match;
}

FitEntry FitEntry::StartupAcm(uint32_t address) {
  FitEntry entry;
  entry.address = address;
  entry.version = 0x0100;
  entry.type = kFitTypeStartupAcm;
  return entry;
}

FitEntry FitEntry::StartupAcm(uint32_t address, const AcmProcessorMatch& match) {
  FitEntry entry;
  entry.address = address;
  entry.version = 0x0200;
  entry.type = kFitTypeStartupAcm;
  // The match values reuse the size, reserved and checksum fields. The example above gives size
  // 0xFF906E and reserved 0xF3, stored as 6E 90 FF F3.
  entry.size = static_cast<uint32_t>(match.v1) | static_cast<uint32_t>(match.v2) << 8 |
               static_cast<uint32_t>(match.m1) << 16;
  entry.reserved = match.m2;
  entry.checksum = match.x;
  return entry;
}

FitEntry FitEntry::Manifest(uint8_t type, uint32_t address, uint32_t size) {
  FitEntry entry;
  entry.address = address;
  entry.size = size;
  entry.version = 0x0100;
  entry.type = type;
  return entry;
}

std::array<uint8_t, 16> FitEntry::Bytes() const {
  std::vector<uint8_t> out;
  AppendU64(out, address);
  // The size field has 24 bits, so bits 24 to 31 of size are not stored.
  AppendU16(out, static_cast<uint16_t>(size));
  AppendU8(out, static_cast<uint8_t>(size >> 16));
  AppendU8(out, reserved);
  AppendU16(out, version);
  AppendU8(out, type);
  AppendU8(out, checksum);
  std::array<uint8_t, 16> bytes{};
  std::copy(out.begin(), out.end(), bytes.begin());
  return bytes;
}

std::vector<uint8_t> Fit::Bytes() const {
  std::vector<uint8_t> out(signature.begin(), signature.end());
  // The count includes the header, so three entries give 4. count_override replaces it without
  // changing the entries written.
  const uint32_t count = count_override.value_or(static_cast<uint32_t>(entries.size() + 1));
  AppendU16(out, static_cast<uint16_t>(count));
  AppendU8(out, static_cast<uint8_t>(count >> 16));
  AppendU8(out, 0);
  AppendU16(out, header_version);
  AppendU8(out, header_type);
  AppendU8(out, 0);
  for (const FitEntry& entry : entries) {
    AppendBytes(out, entry.Bytes());
  }
  return out;
}

void PlaceFit(FlashImage& flash, uint32_t address, const Fit& fit) {
  flash.Place(address, fit.Bytes());
  PlaceFitPointer(flash, address);
}

// The value is written as given, so the pointer can also be placed without a table.
void PlaceFitPointer(FlashImage& flash, uint64_t value) {
  std::vector<uint8_t> bytes;
  AppendU64(bytes, value);
  flash.Place(kFitPointer, bytes);
}

} // namespace sim
