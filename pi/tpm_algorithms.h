#pragma once

// TPM 2.0 hash algorithms: their TPM_ALG ids, their PCR-bank bits, and the one table that ties
// both to digest size, names and UEFI hash-algorithm GUID. Also the other TPM_ALG ids that Boot
// Guard manifests carry.

#include "pi/guids.h"

namespace pi {

using TPM_ALG_ID = uint16_t;

inline constexpr TPM_ALG_ID TPM_ALG_SHA1 = 0x0004;
inline constexpr TPM_ALG_ID TPM_ALG_SHA256 = 0x000B;
inline constexpr TPM_ALG_ID TPM_ALG_SHA384 = 0x000C;
inline constexpr TPM_ALG_ID TPM_ALG_SHA512 = 0x000D;
inline constexpr TPM_ALG_ID TPM_ALG_SM3_256 = 0x0012;

// Not hash algorithms: a manifest's key algorithm, signature schemes, and "no algorithm".
inline constexpr TPM_ALG_ID TPM_ALG_RSA = 0x0001;
inline constexpr TPM_ALG_ID TPM_ALG_NULL = 0x0010;
inline constexpr TPM_ALG_ID TPM_ALG_RSASSA = 0x0014;
inline constexpr TPM_ALG_ID TPM_ALG_RSAPSS = 0x0016;

// Bank mask: one bit per PCR bank; bits 5 to 31 have no meaning.
using BankMask = uint32_t;

inline constexpr BankMask BankSha1 = 0x01;
inline constexpr BankMask BankSha256 = 0x02;
inline constexpr BankMask BankSha384 = 0x04;
inline constexpr BankMask BankSha512 = 0x08;
inline constexpr BankMask BankSm3_256 = 0x10;
inline constexpr BankMask AllBanks = 0x1F;

inline constexpr uint16_t MaxDigestSize = 64;

struct HashAlgorithm {
  BankMask Bank; // a single bit
  TPM_ALG_ID AlgorithmId;
  uint16_t DigestSize;
  const char* Name;
  const char* ReportName; // lowercase, as event-log reports and scenarios spell it
  Guid HashGuid;
};

// In bank-bit order.
inline constexpr HashAlgorithm HashAlgorithms[] = {
    {BankSha1, TPM_ALG_SHA1, 20, "SHA1", "sha1", guids::EFI_HASH_ALGORITHM_SHA1_GUID},
    {BankSha256, TPM_ALG_SHA256, 32, "SHA256", "sha256", guids::EFI_HASH_ALGORITHM_SHA256_GUID},
    {BankSha384, TPM_ALG_SHA384, 48, "SHA384", "sha384", guids::EFI_HASH_ALGORITHM_SHA384_GUID},
    {BankSha512, TPM_ALG_SHA512, 64, "SHA512", "sha512", guids::EFI_HASH_ALGORITHM_SHA512_GUID},
    {BankSm3_256, TPM_ALG_SM3_256, 32, "SM3_256", "sm3_256", guids::HashAlgSm3Guid},
};

// The row of a single-bit bank mask, or null.
constexpr const HashAlgorithm* FindAlgorithmByBank(BankMask bank) {
  for (const HashAlgorithm& algorithm : HashAlgorithms) {
    if (algorithm.Bank == bank) {
      return &algorithm;
    }
  }
  return nullptr;
}

// The row of a TPM_ALG id, or null.
constexpr const HashAlgorithm* FindAlgorithmById(TPM_ALG_ID id) {
  for (const HashAlgorithm& algorithm : HashAlgorithms) {
    if (algorithm.AlgorithmId == id) {
      return &algorithm;
    }
  }
  return nullptr;
}

// The row of a UEFI hash-algorithm GUID, or null.
constexpr const HashAlgorithm* FindAlgorithmByGuid(const Guid& hashGuid) {
  for (const HashAlgorithm& algorithm : HashAlgorithms) {
    if (algorithm.HashGuid == hashGuid) {
      return &algorithm;
    }
  }
  return nullptr;
}

static_assert(FindAlgorithmByBank(BankSm3_256)->AlgorithmId == TPM_ALG_SM3_256);
static_assert(FindAlgorithmByBank(0x03) == nullptr);
static_assert(FindAlgorithmById(TPM_ALG_SHA512)->DigestSize == MaxDigestSize);
static_assert(FindAlgorithmById(TPM_ALG_NULL) == nullptr);
static_assert(FindAlgorithmByGuid(guids::EFI_HASH_ALGORITHM_SHA384_GUID)->Bank == BankSha384);

} // namespace pi
