/*
 * Serialises descriptor values into flash bytes: each builder starts from a buffer of its layout's
 * full size filled with 0xFF, then copies fields to fixed offsets. Both layouts share the helpers
 * and the version type, while the offsets come from the layout's own namespace. Field values are
 * written as given, without checks for consistency, so a caller can also produce descriptors whose
 * contents disagree with each other. The sample functions supply filled-in values that a caller
 * can adjust before building.
 */
#include "sim/board/firmware_descriptor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim {

namespace layout = pi::firmware_descriptor;
namespace v3 = pi::firmware_descriptor::v3;
namespace v4 = pi::firmware_descriptor::v4;

namespace {

// Copies the value in the host's byte order and does no bounds check: offset + sizeof(value) must
// lie within bytes.
template <typename T> void Put(std::vector<uint8_t>& bytes, uint32_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

void PutVersion(std::vector<uint8_t>& bytes, uint32_t part1, uint32_t part2,
                const DescriptorVersion& version) {
  std::memcpy(bytes.data() + part1, version.part1.data(), version.part1.size());
  std::memcpy(bytes.data() + part2, version.part2.data(), version.part2.size());
}

// Steps of 7 modulo 256 do not repeat within 256 bytes, so a shifted or truncated copy shows. Seed
// 0x11 gives 0x11, 0x18, 0x1F and so on.
template <size_t N> std::array<uint8_t, N> Pattern(uint8_t seed) {
  std::array<uint8_t, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  }
  return bytes;
}

// Shorter text is padded with zeros; text of N or more characters is cut to N bytes and has no
// terminator.
template <size_t N> std::array<uint8_t, N> Text(const char* text) {
  std::array<uint8_t, N> bytes{};
  std::memcpy(bytes.data(), text, std::min(N, std::strlen(text)));
  return bytes;
}

} // namespace

std::vector<uint8_t> BuildDescriptor(const Layout4Descriptor& descriptor) {
  std::vector<uint8_t> bytes(v4::CopySize, 0xFF);
  Put(bytes, layout::LayoutVersionOffset, descriptor.layout_version);
  // The whole table is cleared before any component is written, so slots that no component names
  // read as zero instead of erased flash.
  std::memset(bytes.data() + v4::ComponentsOffset, 0, v4::ComponentCount * v4::ComponentEntrySize);
  for (const DescriptorComponent& component : descriptor.components) {
    // The slot becomes a raw offset into the buffer, so this check is what keeps the writes below
    // inside the table. Two components with the same slot are accepted, and the later one
    // overwrites the earlier.
    if (component.slot >= v4::ComponentCount) {
      throw std::invalid_argument("component slot out of range");
    }
    const uint32_t entry = v4::ComponentsOffset + v4::ComponentEntrySize * component.slot;
    Put(bytes, entry + v4::ComponentBaseOffset, component.base);
    Put(bytes, entry + v4::ComponentLengthOffset, component.length);
    std::memcpy(bytes.data() + entry + v4::ComponentBlockOffset, component.block.data(),
                component.block.size());
    Put(bytes, entry + v4::ComponentNameOffset, component.name);
  }
  PutVersion(bytes, v4::VersionPart1Offset, v4::VersionPart2Offset, descriptor.version);
  return bytes;
}

std::vector<uint8_t> BuildDescriptor(const Layout3Descriptor& descriptor) {
  std::vector<uint8_t> bytes(v3::CopySize, 0xFF);
  Put(bytes, layout::LayoutVersionOffset, descriptor.layout_version);
  // Only the field follows block_size; the number of block bytes copied below is fixed by the
  // array's size.
  Put(bytes, v3::BlockSizeOffset, descriptor.block_size);
  Put(bytes, v3::BlobBaseOffset, descriptor.blob_base);
  Put(bytes, v3::BlobLengthOffset, descriptor.blob_length);
  Put(bytes, v3::SecondBaseOffset, descriptor.second_base);
  Put(bytes, v3::SecondLengthOffset, descriptor.second_length);
  std::memcpy(bytes.data() + v3::BlockOffset, descriptor.block.data(), descriptor.block.size());
  Put(bytes, v3::CheckWordOffset, descriptor.check_word);
  PutVersion(bytes, v3::VersionPart1Offset, v3::VersionPart2Offset, descriptor.version);
  return bytes;
}

Layout4Descriptor SampleLayout4Descriptor() {
  Layout4Descriptor descriptor;
  descriptor.version.part1 = Text<v4::VersionPart1Size>("SIMBOARD 4.2.1");
  descriptor.version.part2 = Text<v4::VersionPart2Size>("Simulated platform firmware, layout 4");
  // This range ends exactly at the top of the address space: 0xFFFF0000 + 0x00010000 =
  // 0x100000000, which no longer fits 32 bits.
  descriptor.components.push_back(DescriptorComponent{0, pi::guids::ScrtmComponentName, 0xFFFF0000,
                                                      0x00010000,
                                                      Pattern<v4::ComponentBlockSize>(0x11)});
  descriptor.components.push_back(DescriptorComponent{1, pi::guids::BlobComponentName, 0xFFC00000,
                                                      0x00300000,
                                                      Pattern<v4::ComponentBlockSize>(0x5A)});
  return descriptor;
}

Layout3Descriptor SampleLayout3Descriptor() {
  Layout3Descriptor descriptor;
  // The two ranges adjoin: the second ends at 0xFFD00000 + 0x00100000 = 0xFFE00000, where the blob
  // starts, and the blob runs to 4 GiB.
  descriptor.blob_base = 0xFFE00000;
  descriptor.blob_length = 0x00200000;
  descriptor.second_base = 0xFFD00000;
  descriptor.second_length = 0x00100000;
  descriptor.check_word = 0x33334444;
  descriptor.block = Pattern<v3::RequiredBlockSize>(0x23);
  descriptor.version.part1 = Text<v4::VersionPart1Size>("SIMBOARD 3.0.7");
  descriptor.version.part2 = Text<v4::VersionPart2Size>("Simulated platform firmware, layout 3");
  return descriptor;
}

} // namespace sim
