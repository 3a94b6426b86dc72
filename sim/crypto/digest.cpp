/*
 * Maps TPM algorithm ids to OpenSSL digests and hashes one buffer or a series of them.
 * ComputeDigest wraps its buffer as a single piece, so both entry points share one hashing path
 * and its error handling. An id without a row gives null from the lookup but an exception from the
 * hashing functions.
 */
#include "sim/crypto/digest.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

// OpenSSL's digest of each row of pi::HashAlgorithms.
struct OpenSslDigest {
  pi::TPM_ALG_ID algorithm;
  // Holds the getter, not its result, because OpenSSL's getters cannot run at compile time and the
  // table is constexpr.
  const EVP_MD* (*digest)();
};

constexpr OpenSslDigest kOpenSslDigests[] = {
    {pi::TPM_ALG_SHA1, EVP_sha1},     {pi::TPM_ALG_SHA256, EVP_sha256},
    {pi::TPM_ALG_SHA384, EVP_sha384}, {pi::TPM_ALG_SHA512, EVP_sha512},
    {pi::TPM_ALG_SM3_256, EVP_sm3},
};

constexpr bool HasOneDigest(const pi::HashAlgorithm& row) {
  return std::ranges::count(kOpenSslDigests, row.AlgorithmId, &OpenSslDigest::algorithm) == 1;
}

// Every row of the platform's table, and nothing else, has its digest.
static_assert(std::size(kOpenSslDigests) == std::size(pi::HashAlgorithms));
static_assert(std::ranges::all_of(pi::HashAlgorithms, HasOneDigest));

} // namespace

const EVP_MD* DigestAlgorithm(pi::TPM_ALG_ID algorithm) {
  const auto* found = std::ranges::find(kOpenSslDigests, algorithm, &OpenSslDigest::algorithm);
  return found == std::end(kOpenSslDigests) ? nullptr : found->digest();
}

std::vector<uint8_t> ComputeDigest(pi::TPM_ALG_ID algorithm, std::span<const uint8_t> data) {
  const std::span<const uint8_t> pieces[] = {data};
  return ComputeDigestOfPieces(algorithm, pieces);
}

std::vector<uint8_t> ComputeDigestOfPieces(pi::TPM_ALG_ID algorithm,
                                           std::span<const std::span<const uint8_t>> pieces) {
  const EVP_MD* md = DigestAlgorithm(algorithm);
  if (md == nullptr) {
    throw std::invalid_argument("no digest for algorithm " + std::to_string(algorithm));
  }
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
  // Carries the first failure forward: later pieces are then skipped and the single throw below
  // reports it. With no pieces at all, the result is the digest of an empty message.
  bool hashed = context != nullptr && EVP_DigestInit_ex(context.get(), md, nullptr) == 1;
  for (const std::span<const uint8_t> piece : pieces) {
    hashed = hashed && EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
  }
  // Sized beforehand because OpenSSL writes straight into it, 32 bytes for SHA-256.
  std::vector<uint8_t> digest(static_cast<size_t>(EVP_MD_get_size(md)));
  unsigned int size = 0;
  if (!hashed || EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) {
    throw std::runtime_error("OpenSSL digest failed");
  }
  return digest;
}

} // namespace sim
