// The hash algorithms of PCR banks: TPM algorithm id, name, digest size and bank-mask bit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace eventlog {

constexpr uint16_t kAlgSha1 = 0x0004;
constexpr uint16_t kAlgSha256 = 0x000B;
constexpr uint16_t kAlgSha384 = 0x000C;
constexpr uint16_t kAlgSha512 = 0x000D;
constexpr uint16_t kAlgSm3_256 = 0x0012;

struct AlgorithmInfo {
  uint16_t id;
  const char* name;         // sha1, sha256, sha384, sha512, sm3_256
  uint16_t digest_size;     // bytes
  uint32_t bank_bit;        // bit in a bank mask (ActiveHashMask)
  const char* openssl_name; // EVP digest name
};

// An algorithm as a log declares it: id and digest size, whether or not the tool knows it.
struct AlgorithmSize {
  uint16_t id;
  uint16_t digest_size;
  bool operator==(const AlgorithmSize&) const = default;
};

// The five bank algorithms in bank-bit order.
std::span<const AlgorithmInfo> KnownAlgorithms();
const AlgorithmInfo* FindAlgorithm(uint16_t id);

// The banks of a bank mask in bank-bit order; bits without a bank are ignored.
std::vector<AlgorithmSize> AlgorithmsOfBankMask(uint32_t bank_mask);

// "sha256" for a known algorithm, "alg_0x0010" for another.
std::string AlgorithmName(uint16_t id);

} // namespace eventlog
