// Digest lists for the tests: each entry's digest bytes are a pattern derived from its position,
// so that a test can tell entries apart.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "peim/tpm/commands/digest_list.h"

namespace test {

inline uint8_t DigestByte(size_t entry, size_t index) {
  return static_cast<uint8_t>(0x10 * (entry + 1) + index);
}

inline void FillEntry(TPML_DIGEST_VALUES& list, size_t entry, TPM_ALG_ID algorithm) {
  list.digests[entry].hashAlg = algorithm;
  for (size_t i = 0; i < kMaxDigestSize; ++i) {
    list.digests[entry].digest[i] = DigestByte(entry, i);
  }
}

// On the heap at its exact size, so that the sanitizer sees any read past the five entries.
inline std::unique_ptr<TPML_DIGEST_VALUES> MakeDigestList(std::initializer_list<TPM_ALG_ID> algs,
                                                          std::optional<uint32_t> count = {}) {
  auto list = std::make_unique<TPML_DIGEST_VALUES>();
  std::memset(list.get(), 0, sizeof(*list));
  size_t entry = 0;
  for (TPM_ALG_ID alg : algs) {
    FillEntry(*list, entry++, alg);
  }
  list->count = count.value_or(static_cast<uint32_t>(algs.size()));
  return list;
}

// The packed or wire bytes of one entry's digest: its first size pattern bytes.
inline std::vector<uint8_t> DigestBytes(size_t entry, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = DigestByte(entry, i);
  }
  return bytes;
}

} // namespace test
