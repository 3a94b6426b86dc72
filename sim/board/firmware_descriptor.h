// Builders of the firmware descriptor the platform keeps in flash, in layouts 3 and 4, as the
// platform's build would produce them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "peim/core/firmware_descriptor.h"

namespace sim {

struct DescriptorVersion {
  std::array<uint8_t, kVersionPart1Size> part1{};
  std::array<uint8_t, kVersionPart2Size> part2{};
};

struct DescriptorComponent {
  unsigned slot = 0; // 0 to 31
  EFI_GUID name{};
  uint32_t base = 0;
  uint32_t length = 0;
  std::array<uint8_t, kComponentBlockSize> block{};
};

struct Layout4Descriptor {
  uint16_t layout_version = kDescriptorLayout4;
  DescriptorVersion version;
  std::vector<DescriptorComponent> components;
};

struct Layout3Descriptor {
  uint16_t layout_version = kDescriptorLayout3;
  uint32_t block_size = kLayout3BlockSize;
  uint32_t blob_base = 0;
  uint32_t blob_length = 0;
  uint32_t second_base = 0;
  uint32_t second_length = 0;
  uint32_t check_word = 0;
  std::array<uint8_t, kLayout3BlockSize> block{};
  DescriptorVersion version;
};

// The descriptor's bytes: kLayout4CopySize or kLayout3CopySize long, uninterpreted bytes 0xFF
// (erased flash) except the table's unused entries, which are zero.
std::vector<uint8_t> BuildDescriptor(const Layout4Descriptor& descriptor);
std::vector<uint8_t> BuildDescriptor(const Layout3Descriptor& descriptor);

// A typical layout-4 descriptor: the S-CRTM component in slot 0 and the firmware blob in slot 1,
// with recognisable version strings and blocks.
Layout4Descriptor SampleLayout4Descriptor();
Layout3Descriptor SampleLayout3Descriptor();

} // namespace sim
