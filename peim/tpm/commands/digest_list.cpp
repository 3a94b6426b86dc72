// The lookups of an algorithm's digest size and bank, and the operations on in-memory digest
// lists.
#include "peim/tpm/commands/digest_list.h"

#include "peim/support/memory.h"

namespace {

// Returns a row of the constant table, or null for an id without a bank, which the two lookups
// below turn into 0.
const PcrBank* FindAlgorithm(TPM_ALG_ID algorithm) {
  for (const PcrBankRow row : kAlgorithmSearchOrder) {
    if (PcrBankTable[row].AlgorithmId == algorithm) {
      return &PcrBankTable[row];
    }
  }
  return nullptr;
}

// A list handed in from outside may claim more entries than it holds: only five are ever read.
UINT32 ReadableEntryCount(const TPML_DIGEST_VALUES& list) {
  return list.count < kDigestListCapacity ? list.count : kDigestListCapacity;
}

} // namespace

UINT16 AlgorithmDigestSize(TPM_ALG_ID algorithm) {
  const PcrBank* bank = FindAlgorithm(algorithm);
  return bank != nullptr ? bank->DigestSize : 0;
}

UINT32 BankMaskFromAlgorithm(TPM_ALG_ID algorithm) {
  const PcrBank* bank = FindAlgorithm(algorithm);
  return bank != nullptr ? bank->Bit : 0;
}

// Takes no mask, so it gives an upper bound for what PackDigestList writes. SHA-1 and SHA-256
// entries give 4 + (2 + 20) + (2 + 32) = 60 bytes; packing SHA-256 alone fills 38.
UINT32 PackedDigestListSize(const TPML_DIGEST_VALUES& list) {
  UINT32 size = sizeof(UINT32);
  for (UINT32 i = 0; i < ReadableEntryCount(list); ++i) {
    size += sizeof(TPM_ALG_ID) + AlgorithmDigestSize(list.digests[i].hashAlg);
  }
  return size;
}

UINT8* PackDigestList(UINT8* destination, const TPML_DIGEST_VALUES& list, UINT32 mask) {
  UINT8* position = destination + sizeof(UINT32);
  UINT32 written = 0;
  for (UINT32 i = 0; i < ReadableEntryCount(list); ++i) {
    const TPMT_HA& entry = list.digests[i];
    TPM_ALG_ID algorithm = entry.hashAlg;
    UINT32 bank = BankMaskFromAlgorithm(algorithm);
    // An id without a bank has no known digest size, so a reader could not step over such an
    // entry.
    if (bank == 0 || (bank & mask) == 0) {
      continue;
    }
    UINT16 size = AlgorithmDigestSize(algorithm);
    // The id keeps its in-memory little-endian order, as log records need, unlike the big-endian
    // fields of TPM commands.
    CopyMem(position, &algorithm, sizeof(algorithm));
    CopyMem(position + sizeof(algorithm), entry.digest, size);
    position += sizeof(TPM_ALG_ID) + size;
    ++written;
  }
  // The count is known only after filtering, so its slot is skipped at first and filled last. When
  // no entry matches, it is 0 and the result is destination + 4.
  CopyMem(destination, &written, sizeof(written));
  return position;
}

EFI_STATUS FetchSha1Digest(const TPML_DIGEST_VALUES& list, UINT8 destination[20]) {
  UINT16 size = AlgorithmDigestSize(TPM_ALG_SHA1);
  for (UINT32 i = 0; i < ReadableEntryCount(list); ++i) {
    if (list.digests[i].hashAlg == TPM_ALG_SHA1) {
      CopyMem(destination, list.digests[i].digest, size);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
