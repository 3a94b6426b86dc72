// The value a PCR reaches from zero through a chain of extends, computed with OpenSSL:
// PCR = H(PCR || digest) for each digest in turn.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace test {

inline const EVP_MD* DigestForAlgorithm(uint16_t algorithm) {
  switch (algorithm) {
  case 0x0004:
    return EVP_sha1();
  case 0x000B:
    return EVP_sha256();
  case 0x000C:
    return EVP_sha384();
  case 0x000D:
    return EVP_sha512();
  case 0x0012:
    return EVP_sm3();
  default:
    throw std::invalid_argument("no digest for this algorithm");
  }
}

inline size_t DigestSizeOf(uint16_t algorithm) {
  return static_cast<size_t>(EVP_MD_get_size(DigestForAlgorithm(algorithm)));
}

inline std::vector<uint8_t> ExtendChain(uint16_t algorithm,
                                        const std::vector<std::vector<uint8_t>>& digests) {
  const EVP_MD* md = DigestForAlgorithm(algorithm);
  std::vector<uint8_t> pcr(DigestSizeOf(algorithm), 0);
  for (const auto& digest : digests) {
    std::vector<uint8_t> input = pcr;
    input.insert(input.end(), digest.begin(), digest.end());
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), pcr.data(), &size, md, nullptr);
  }
  return pcr;
}

} // namespace test
