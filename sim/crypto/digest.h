// Digests computed with OpenSSL, by TPM algorithm id: what the simulator's crypto service and the
// event-log replay compute.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <span>
#include <vector>

#include "pi/digest_list.h"
#include "pi/tpm_algorithms.h"

namespace sim {

// The OpenSSL digest of SHA-1, SHA-256, SHA-384, SHA-512 or SM3_256, or null for another id.
const EVP_MD* DigestAlgorithm(pi::TPM_ALG_ID algorithm);

// Throws std::invalid_argument for an id that names no supported algorithm.
std::vector<uint8_t> ComputeDigest(pi::TPM_ALG_ID algorithm, std::span<const uint8_t> data);

} // namespace sim
