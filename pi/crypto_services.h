/*
 * Lays out, slot by slot, the function-pointer table through which hashing is reached, so a call
 * through a member lands on the provider's function at that position. A caller checks Version
 * first, then stays within one algorithm's group: it asks for the context size, allocates that
 * much memory, and passes the same context to Start, Feed and Finish in that order. The hash state
 * lives in that caller-owned context. The static_asserts pin each called member's position, since
 * a shifted slot would still compile but call a different function.
 */
#pragma once

// CryptoServicesPpi: a platform table of hash functions. Member n sits at position n (byte offset
// n * pointer size); the measured-boot module calls Version and the SHA-1, SHA-256, SHA-384,
// SHA-512 and SM3_256 members below, and nothing at the untyped positions.

#include "pi/base.h"

namespace pi {

// The module uses the table only when Version answers at least this.
inline constexpr uint32_t MinimumCryptoServicesVersion = 17;

// A context is caller-allocated memory of the size the ContextSize member answers.
using CryptoVersionFunction = EfiApi<uint32_t()>;
using HashContextSizeFunction = EfiApi<uint32_t()>;
using HashStartFunction = EfiApi<Boolean(void* Context)>;
using HashFeedFunction = EfiApi<Boolean(void* Context, const void* Data, uint32_t DataLength)>;
using HashFinishFunction = EfiApi<Boolean(void* Context, uint8_t* Digest)>;

using UntypedCryptoSlot = void*;

// The table up to its last member the module calls (position 115).
struct CryptoServicesPpi {
  // Sits at position 0, so it can be read before anything is assumed about the later slots.
  CryptoVersionFunction Version;
  // Sixty pointer-sized slots fill positions 1 to 60, which puts the next member at 61. Giving one
  // of them a type means splitting the array so that the slot total stays the same.
  UntypedCryptoSlot Members1To60[60];
  // The first four groups share one shape: size, Start, an untyped slot, Feed, Finish, then
  // another untyped slot. Each group therefore begins 6 positions after the previous one: 61, 67,
  // 73, 79.
  HashContextSizeFunction Sha1ContextSize;
  HashStartFunction Sha1Start;
  UntypedCryptoSlot Member63;
  // Start, Feed and Finish have the same pointer types in each group, so the compiler does not
  // notice a context being passed to another algorithm's function.
  HashFeedFunction Sha1Feed;
  // Finish takes no buffer length, so the caller must provide room for the whole digest: 20 bytes
  // here, 32 for SHA-256 and SM3_256, 48 for SHA-384 and 64 for SHA-512.
  HashFinishFunction Sha1Finish;
  UntypedCryptoSlot Member66;
  HashContextSizeFunction Sha256ContextSize;
  HashStartFunction Sha256Start;
  UntypedCryptoSlot Member69;
  HashFeedFunction Sha256Feed;
  HashFinishFunction Sha256Finish;
  UntypedCryptoSlot Member72;
  HashContextSizeFunction Sha384ContextSize;
  HashStartFunction Sha384Start;
  UntypedCryptoSlot Member75;
  HashFeedFunction Sha384Feed;
  HashFinishFunction Sha384Finish;
  UntypedCryptoSlot Member78;
  HashContextSizeFunction Sha512ContextSize;
  HashStartFunction Sha512Start;
  UntypedCryptoSlot Member81;
  HashFeedFunction Sha512Feed;
  HashFinishFunction Sha512Finish;
  // Positions 84 to 110 inclusive are 110 - 84 + 1 = 27 slots, so the SM3 group starts at 111
  // instead of following the 6-slot step.
  UntypedCryptoSlot Members84To110[27];
  HashContextSizeFunction Sm3ContextSize;
  HashStartFunction Sm3Start;
  UntypedCryptoSlot Member113;
  HashFeedFunction Sm3Feed;
  HashFinishFunction Sm3Finish;
};

// Positions are multiplied by the pointer size, so the same checks hold for 32-bit and 64-bit
// builds: position 61 is byte 244 with 4-byte pointers and byte 488 with 8-byte ones.
static_assert(offsetof(CryptoServicesPpi, Version) == 0 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha1ContextSize) == 61 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha1Start) == 62 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha1Feed) == 64 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha1Finish) == 65 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha256ContextSize) == 67 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha256Start) == 68 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha256Feed) == 70 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha256Finish) == 71 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha384ContextSize) == 73 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha384Start) == 74 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha384Feed) == 76 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha384Finish) == 77 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha512ContextSize) == 79 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha512Start) == 80 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha512Feed) == 82 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sha512Finish) == 83 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sm3ContextSize) == 111 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sm3Start) == 112 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sm3Feed) == 114 * sizeof(void*));
static_assert(offsetof(CryptoServicesPpi, Sm3Finish) == 115 * sizeof(void*));
// Positions 0 to 115 make 116 slots; this also catches a member appended after Sm3Finish, which
// the offset checks would miss.
static_assert(sizeof(CryptoServicesPpi) == 116 * sizeof(void*));
// Restates the offsets as literal bytes for 4-byte pointers, for example 115 * 4 = 460 for
// Sm3Finish; with other pointer sizes the first operand is true and the check passes.
static_assert(sizeof(void*) != 4 || (offsetof(CryptoServicesPpi, Sha1ContextSize) == 244 &&
                                     offsetof(CryptoServicesPpi, Sha1Start) == 248 &&
                                     offsetof(CryptoServicesPpi, Sha1Feed) == 256 &&
                                     offsetof(CryptoServicesPpi, Sha1Finish) == 260 &&
                                     offsetof(CryptoServicesPpi, Sha256ContextSize) == 268 &&
                                     offsetof(CryptoServicesPpi, Sha256Start) == 272 &&
                                     offsetof(CryptoServicesPpi, Sha256Feed) == 280 &&
                                     offsetof(CryptoServicesPpi, Sha256Finish) == 284 &&
                                     offsetof(CryptoServicesPpi, Sha384ContextSize) == 292 &&
                                     offsetof(CryptoServicesPpi, Sha384Start) == 296 &&
                                     offsetof(CryptoServicesPpi, Sha384Feed) == 304 &&
                                     offsetof(CryptoServicesPpi, Sha384Finish) == 308 &&
                                     offsetof(CryptoServicesPpi, Sha512ContextSize) == 316 &&
                                     offsetof(CryptoServicesPpi, Sha512Start) == 320 &&
                                     offsetof(CryptoServicesPpi, Sha512Feed) == 328 &&
                                     offsetof(CryptoServicesPpi, Sha512Finish) == 332 &&
                                     offsetof(CryptoServicesPpi, Sm3ContextSize) == 444 &&
                                     offsetof(CryptoServicesPpi, Sm3Start) == 448 &&
                                     offsetof(CryptoServicesPpi, Sm3Feed) == 456 &&
                                     offsetof(CryptoServicesPpi, Sm3Finish) == 460));

} // namespace pi
