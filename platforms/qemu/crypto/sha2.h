#pragma once

// SHA-256, SHA-384 and SHA-512 (FIPS 180-4), freestanding: the ROM's crypto services and the host
// tests use them.

#include <stddef.h>
#include <stdint.h>

namespace qemu::hash {

struct Sha256Context {
  uint32_t State[8];
  uint64_t Length;
  uint8_t Block[64];
  uint32_t Used;
};

// SHA-384 is SHA-512 with other initial values and a shorter digest.
struct Sha512Context {
  uint64_t State[8];
  uint64_t Length;
  uint8_t Block[128];
  uint32_t Used;
};

inline constexpr uint32_t Sha256DigestSize = 32;
inline constexpr uint32_t Sha384DigestSize = 48;
inline constexpr uint32_t Sha512DigestSize = 64;

void Sha256Start(Sha256Context& context);
void Sha256Feed(Sha256Context& context, const uint8_t* data, size_t length);
void Sha256Finish(Sha256Context& context, uint8_t* digest);

void Sha384Start(Sha512Context& context);
void Sha384Finish(Sha512Context& context, uint8_t* digest);
void Sha512Start(Sha512Context& context);
void Sha512Feed(Sha512Context& context, const uint8_t* data, size_t length);
void Sha512Finish(Sha512Context& context, uint8_t* digest);

} // namespace qemu::hash
