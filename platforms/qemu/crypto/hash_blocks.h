#pragma once

// What the SHA family shares: big-endian words, rotations, the block buffer and the final padding
// (a one bit, zeros, the message length in bits in the last LengthBytes of the block).

#include <stddef.h>
#include <stdint.h>

namespace qemu::hash {

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  return (uint64_t{LoadBigEndian32(p)} << 32) | LoadBigEndian32(p + 4);
}

inline void StoreBigEndian32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

inline void StoreBigEndian64(uint8_t* p, uint64_t value) {
  StoreBigEndian32(p, static_cast<uint32_t>(value >> 32));
  StoreBigEndian32(p + 4, static_cast<uint32_t>(value));
}

inline uint32_t RotateLeft32(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t RotateRight32(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

template <int N> inline uint64_t RotateRight64(uint64_t x) {
  return (x >> N) | (x << (64 - N));
}

template <size_t BlockSize, typename Compress>
void FeedBlocks(uint8_t (&block)[BlockSize], uint32_t& used, uint64_t& total, const uint8_t* data,
                size_t length, Compress compress) {
  total += length;
  while (length > 0) {
    size_t take = BlockSize - used < length ? BlockSize - used : length;
    for (size_t i = 0; i < take; ++i) {
      block[used + i] = data[i];
    }
    used += static_cast<uint32_t>(take);
    data += take;
    length -= take;
    if (used == BlockSize) {
      compress(block);
      used = 0;
    }
  }
}

// The length field is LengthBytes wide; lengths up to 2^61 bytes fill only its last 8 bytes.
template <size_t BlockSize, size_t LengthBytes, typename Compress>
void PadFinalBlocks(uint8_t (&block)[BlockSize], uint32_t used, uint64_t total, Compress compress) {
  block[used++] = 0x80;
  if (used > BlockSize - LengthBytes) {
    while (used < BlockSize) {
      block[used++] = 0;
    }
    compress(block);
    used = 0;
  }
  while (used < BlockSize - 8) {
    block[used++] = 0;
  }
  StoreBigEndian64(block + BlockSize - 8, total << 3);
  compress(block);
}

} // namespace qemu::hash
