// A quote's attestation structure made byte by byte, as a TPM would marshal it, for the tests of
// its reader and of the verifier's checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace verifier_test {

struct QuoteFields {
  std::vector<uint8_t> nonce = {0x5e, 0xed};
  std::vector<std::pair<uint16_t, std::set<uint32_t>>> selection;
  std::vector<uint8_t> pcr_digest;
  uint8_t select_bytes = 3;
};

std::vector<uint8_t> QuoteBytes(const QuoteFields& fields);

} // namespace verifier_test
