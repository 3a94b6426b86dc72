// Builders of the firmware descriptor the platform keeps in flash, in layouts 3 and 4, as the
// platform's build would produce them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pi/firmware_descriptor.h"
#include "pi/guids.h"

namespace sim {

struct DescriptorVersion {
  std::array<uint8_t, pi::firmware_descriptor::v4::VersionPart1Size> part1{};
  std::array<uint8_t, pi::firmware_descriptor::v4::VersionPart2Size> part2{};
};

struct DescriptorComponent {
  unsigned slot = 0; // 0 to 31
  pi::Guid name{};
  uint32_t base = 0;
  uint32_t length = 0;
  std::array<uint8_t, pi::firmware_descriptor::v4::ComponentBlockSize> block{};
};

struct Layout4Descriptor {
  uint16_t layout_version = pi::firmware_descriptor::v4::LayoutVersion;
  DescriptorVersion version;
  std::vector<DescriptorComponent> components;
};

struct Layout3Descriptor {
  uint16_t layout_version = pi::firmware_descriptor::v3::LayoutVersion;
  uint32_t block_size = pi::firmware_descriptor::v3::RequiredBlockSize;
  uint32_t blob_base = 0;
  uint32_t blob_length = 0;
  uint32_t second_base = 0;
  uint32_t second_length = 0;
  uint32_t check_word = 0;
  std::array<uint8_t, pi::firmware_descriptor::v3::RequiredBlockSize> block{};
  DescriptorVersion version;
};

// The descriptor's bytes: 0x4000 (layout 4) or 0x1000 (layout 3) long, uninterpreted bytes 0xFF
// (erased flash) except the table's unused entries, which are zero.
std::vector<uint8_t> BuildDescriptor(const Layout4Descriptor& descriptor);
std::vector<uint8_t> BuildDescriptor(const Layout3Descriptor& descriptor);

// A typical layout-4 descriptor: the S-CRTM component in slot 0 and the firmware blob in slot 1,
// with recognisable version strings and blocks.
Layout4Descriptor SampleLayout4Descriptor();
Layout3Descriptor SampleLayout3Descriptor();

} // namespace sim
