// A flash image under construction: structures placed at chosen physical addresses below 4 GiB,
// producing the bytes that Machine::MapFlash maps to end at 0xFFFFFFFF.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class FlashImage {
public:
  static constexpr uint32_t kDefaultSize = 16u << 20;

  // An image of size bytes (1 to 2^32 - 1), erased (all bytes 0xFF).
  explicit FlashImage(uint32_t size = kDefaultSize);
  // An image holding these bytes already (none of them counts as placed).
  explicit FlashImage(std::vector<uint8_t> bytes);

  uint32_t Base() const { return base_; }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

  // Places bytes at a physical address. Throws std::out_of_range outside the image and
  // std::invalid_argument when the range overlaps an earlier placement.
  void Place(uint32_t address, std::span<const uint8_t> bytes);
  // Overwrites bytes at a physical address inside the image, placed or not (to corrupt a
  // structure on purpose).
  void Patch(uint32_t address, std::span<const uint8_t> bytes);
  void PatchU16(uint32_t address, uint16_t value);
  void PatchU32(uint32_t address, uint32_t value);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
  struct Range {
    uint64_t begin;
    uint64_t end;
  };
  uint64_t Offset(uint32_t address, size_t length) const;

  uint32_t base_;
  std::vector<uint8_t> bytes_;
  std::vector<Range> placed_;
};

// Little-endian appends used by every flash structure builder.
void AppendU8(std::vector<uint8_t>& out, uint8_t value);
void AppendU16(std::vector<uint8_t>& out, uint16_t value);
void AppendU32(std::vector<uint8_t>& out, uint32_t value);
void AppendU64(std::vector<uint8_t>& out, uint64_t value);
void AppendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);
void StoreU16(std::vector<uint8_t>& out, size_t offset, uint16_t value);

} // namespace sim
