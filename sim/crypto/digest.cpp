#include "sim/crypto/digest.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace sim {

const EVP_MD* DigestAlgorithm(pi::TPM_ALG_ID algorithm) {
  switch (algorithm) {
  case pi::TPM_ALG_SHA1:
    return EVP_sha1();
  case pi::TPM_ALG_SHA256:
    return EVP_sha256();
  case pi::TPM_ALG_SHA384:
    return EVP_sha384();
  case pi::TPM_ALG_SHA512:
    return EVP_sha512();
  case pi::TPM_ALG_SM3_256:
    return EVP_sm3();
  default:
    return nullptr;
  }
}

std::vector<uint8_t> ComputeDigest(pi::TPM_ALG_ID algorithm, std::span<const uint8_t> data) {
  const EVP_MD* md = DigestAlgorithm(algorithm);
  if (md == nullptr) {
    throw std::invalid_argument("no digest for algorithm " + std::to_string(algorithm));
  }
  std::vector<uint8_t> digest(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, md, nullptr) != 1) {
    throw std::runtime_error("OpenSSL digest failed");
  }
  return digest;
}

} // namespace sim
