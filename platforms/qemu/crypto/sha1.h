#pragma once

// SHA-1 (FIPS 180-4), freestanding: the ROM's crypto services and the host tests use it.

#include <stddef.h>
#include <stdint.h>

namespace qemu::hash {

struct Sha1Context {
  uint32_t State[5];
  uint64_t Length; // bytes fed so far
  uint8_t Block[64];
  uint32_t Used; // bytes in Block
};

inline constexpr uint32_t Sha1DigestSize = 20;

void Sha1Start(Sha1Context& context);
void Sha1Feed(Sha1Context& context, const uint8_t* data, size_t length);
void Sha1Finish(Sha1Context& context, uint8_t* digest);

} // namespace qemu::hash
