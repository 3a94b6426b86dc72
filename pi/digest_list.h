#pragma once

// Digest lists: TPML_DIGEST_VALUES as held in memory (the argument of a pre-hashed measurement and
// of a hash instance's Final), and the packed form inside crypto-agile event records. Both are
// byte-aligned and little-endian, so they are given as offsets.

#include "pi/tpm_algorithms.h"

namespace pi {

namespace digest_list {

inline constexpr uint32_t Capacity = 5;
inline constexpr size_t CountOffset = 0; // u32: valid entries, 0 to Capacity
inline constexpr size_t EntriesOffset = 4;
inline constexpr size_t EntrySize = 2 + MaxDigestSize; // TPMT_HA
inline constexpr size_t EntryAlgorithmOffset = 0;      // u16 TPM_ALG id
inline constexpr size_t EntryDigestOffset = 2;         // digest in its first DigestSize bytes
inline constexpr size_t Size = EntriesOffset + Capacity * EntrySize;

constexpr size_t EntryOffset(size_t index) {
  return EntriesOffset + index * EntrySize;
}

static_assert(EntrySize == 66);
static_assert(Size == 334);

} // namespace digest_list

struct TPML_DIGEST_VALUES {
  uint8_t Bytes[digest_list::Size];
};

static_assert(sizeof(TPML_DIGEST_VALUES) == 334);
static_assert(alignof(TPML_DIGEST_VALUES) == 1);

// Packed: u32 count, then each entry as its u16 TPM_ALG id followed directly by exactly
// DigestSize digest bytes.
namespace packed_digest_list {

inline constexpr size_t CountOffset = 0;
inline constexpr size_t EntriesOffset = 4;
inline constexpr size_t EntryAlgorithmSize = 2;

} // namespace packed_digest_list

} // namespace pi
