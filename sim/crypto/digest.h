// Digests computed with OpenSSL for the platform's hash algorithms (pi::HashAlgorithms), by TPM
// algorithm id: what the simulator's crypto service, the startup ACM and the event-log replay
// compute.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <vector>

#include "pi/digest_list.h"
#include "pi/tpm_algorithms.h"

namespace sim {

// The OpenSSL digest of an algorithm of pi::HashAlgorithms, or null for an id without a row.
const EVP_MD* DigestAlgorithm(pi::TPM_ALG_ID algorithm);

// Throws std::invalid_argument for an id that names no supported algorithm.
std::vector<uint8_t> ComputeDigest(pi::TPM_ALG_ID algorithm, std::span<const uint8_t> data);

// The digest of the pieces one after another, hashed where they lie: a flash's overlapping
// regions are never gathered into one copy, whatever their total length.
std::vector<uint8_t> ComputeDigestOfPieces(pi::TPM_ALG_ID algorithm,
                                           std::span<const std::span<const uint8_t>> pieces);

} // namespace sim
