// The digest list every measurement carries (TPML_DIGEST_VALUES as held in memory), its packed
// form inside crypto-agile log records, and the lookups of an algorithm's digest size and bank.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/tpm/commands/pcr_banks.h"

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
static_assert([] {
  for (const PcrBank& bank : PcrBankTable) {
    if (bank.DigestSize > kMaxDigestSize) {
      return false;
    }
  }
  return true;
}());

// The order in which AlgorithmDigestSize and BankMaskFromAlgorithm search the banks: by digest
// size (20, 32, 32, 48, 64), so SM3_256, whose digest is as long as SHA-256's, comes third
// although its bank bit is the highest. An id names one bank only, so the order decides how many
// rows a lookup compares, never what it finds.
inline constexpr PcrBankRow kAlgorithmSearchOrder[kPcrBankCount] = {
    kPcrBankSha1, kPcrBankSha256, kPcrBankSm3, kPcrBankSha384, kPcrBankSha512};

// Digest size in bytes, 0 when the id names no bank.
UINT16 AlgorithmDigestSize(TPM_ALG_ID algorithm);
// Bank bit of an algorithm id, 0 when it names no bank.
UINT32 BankMaskFromAlgorithm(TPM_ALG_ID algorithm);
// Byte size of the packed form of all entries (entries past the fifth are never read).
UINT32 PackedDigestListSize(const TPML_DIGEST_VALUES& list);
// Packs the entries whose bank bit is in mask, in list order; returns the first byte after them.
UINT8* PackDigestList(UINT8* destination, const TPML_DIGEST_VALUES& list, UINT32 mask);
// The first SHA-1 digest among the first min(count, 5) entries; EFI_NOT_FOUND leaves destination.
EFI_STATUS FetchSha1Digest(const TPML_DIGEST_VALUES& list, UINT8 destination[20]);
