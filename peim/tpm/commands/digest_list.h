// The digest list every measurement carries (TPML_DIGEST_VALUES as held in memory), its packed
// form inside crypto-agile log records, bank masks and the hash-algorithm table.
#pragma once

#include "peim/base/efi_types.h"

typedef UINT16 TPM_ALG_ID;
inline constexpr TPM_ALG_ID TPM_ALG_SHA1 = 0x0004;
inline constexpr TPM_ALG_ID TPM_ALG_SHA256 = 0x000B;
inline constexpr TPM_ALG_ID TPM_ALG_SHA384 = 0x000C;
inline constexpr TPM_ALG_ID TPM_ALG_SHA512 = 0x000D;
inline constexpr TPM_ALG_ID TPM_ALG_SM3_256 = 0x0012;

// Bank mask bits: one per PCR bank; bits 5 to 31 have no meaning.
inline constexpr UINT32 kBankSha1 = 0x01;
inline constexpr UINT32 kBankSha256 = 0x02;
inline constexpr UINT32 kBankSha384 = 0x04;
inline constexpr UINT32 kBankSha512 = 0x08;
inline constexpr UINT32 kBankSm3 = 0x10;

inline constexpr UINT32 kMaxDigestSize = 64;
inline constexpr UINT32 kDigestListCapacity = 5;

#pragma pack(push, 1)
struct TPMT_HA {
  TPM_ALG_ID hashAlg;
  UINT8 digest[kMaxDigestSize];
};

struct TPML_DIGEST_VALUES {
  UINT32 count;
  TPMT_HA digests[kDigestListCapacity];
};
#pragma pack(pop)
static_assert(sizeof(TPMT_HA) == 66);
static_assert(sizeof(TPML_DIGEST_VALUES) == 334);

struct HashAlgorithmInfo {
  TPM_ALG_ID AlgorithmId;
  UINT16 DigestSize;
  UINT32 BankMask;
};
static_assert(sizeof(HashAlgorithmInfo) == 8);

// Search order of AlgorithmDigestSize: SM3_256 stands third, not in bank-bit order.
extern const HashAlgorithmInfo HashAlgorithmTable[5];

// Digest size in bytes, 0 when the id is not in the table.
UINT16 AlgorithmDigestSize(TPM_ALG_ID algorithm);
// Bank bit of an algorithm id, 0 when it names no bank.
UINT32 BankMaskFromAlgorithm(TPM_ALG_ID algorithm);
// Byte size of the packed form of all entries (entries past the fifth are never read).
UINT32 PackedDigestListSize(const TPML_DIGEST_VALUES& list);
// Packs the entries whose bank bit is in mask, in list order; returns the first byte after them.
UINT8* PackDigestList(UINT8* destination, const TPML_DIGEST_VALUES& list, UINT32 mask);
// The first SHA-1 digest among the first min(count, 5) entries; EFI_NOT_FOUND leaves destination.
EFI_STATUS FetchSha1Digest(const TPML_DIGEST_VALUES& list, UINT8 destination[20]);
