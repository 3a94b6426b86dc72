/*
 * Holds a byte buffer whose last byte sits at physical address 0xFFFFFFFF, and edits it by
 * address. Place, Patch and the fixed-width patches all go through Offset, which checks the range
 * and turns an address into a buffer index; only Place also records the range and refuses
 * overlaps. The free functions serialise integers into byte vectors, low byte first, and the
 * fixed-width patches build their bytes with them.
 */
#include "sim/flash/flash_image.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

FlashImage::FlashImage(uint32_t size)
    : base_(static_cast<uint32_t>(0x100000000ull - size)), bytes_(size, 0xFF) {
  if (size == 0) {
    throw std::invalid_argument("a flash image holds at least one byte");
  }
}

// The member base_ is declared ahead of bytes_, so bytes.size() is read before the vector is moved
// from; swapping the declarations would break this.
FlashImage::FlashImage(std::vector<uint8_t> bytes)
    : base_(static_cast<uint32_t>(0x100000000ull - bytes.size())), bytes_(std::move(bytes)) {
  const uint64_t size = bytes_.size(); // a u64, so that 32-bit hosts compare it too
  if (size == 0 || size >= 0x100000000ull) {
    throw std::invalid_argument("a flash image holds between 1 byte and 4 GiB - 1");
  }
}

// Sums in 64 bits so that a range running past 4 GiB cannot wrap: 8 bytes at 0xFFFFFFFC end at
// 0x100000004 and throw.
uint64_t FlashImage::Offset(uint32_t address, size_t length) const {
  const uint64_t begin = address;
  if (begin < base_ || begin + length > 0x100000000ull) {
    throw std::out_of_range("flash range outside the image");
  }
  return begin - base_;
}

void FlashImage::Place(uint32_t address, std::span<const uint8_t> bytes) {
  const uint64_t offset = Offset(address, bytes.size());
  const Range range{offset, offset + bytes.size()};
  for (const Range& other : placed_) {
    // Ranges are half-open, so structures that merely touch are accepted. A throw here leaves the
    // image unchanged.
    if (range.begin < other.end && other.begin < range.end) {
      throw std::invalid_argument("flash structures overlap");
    }
  }
  placed_.push_back(range);
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void FlashImage::Patch(uint32_t address, std::span<const uint8_t> bytes) {
  const uint64_t offset = Offset(address, bytes.size());
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void FlashImage::PatchU16(uint32_t address, uint16_t value) {
  std::vector<uint8_t> bytes;
  AppendU16(bytes, value);
  Patch(address, bytes);
}

void FlashImage::PatchU32(uint32_t address, uint32_t value) {
  std::vector<uint8_t> bytes;
  AppendU32(bytes, value);
  Patch(address, bytes);
}

void AppendU8(std::vector<uint8_t>& out, uint8_t value) {
  out.push_back(value);
}

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  AppendU16(out, static_cast<uint16_t>(value));
  AppendU16(out, static_cast<uint16_t>(value >> 16));
}

void AppendU64(std::vector<uint8_t>& out, uint64_t value) {
  AppendU32(out, static_cast<uint32_t>(value));
  AppendU32(out, static_cast<uint32_t>(value >> 32));
}

void AppendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Overwrites two existing bytes and never grows the vector, unlike the appends.
void StoreU16(std::vector<uint8_t>& out, size_t offset, uint16_t value) {
  out.at(offset) = static_cast<uint8_t>(value);
  out.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

} // namespace sim
