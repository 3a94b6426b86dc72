// The module's one table of PCR banks: for each hash algorithm a TPM can keep a bank of, its bank
// bit, TPM algorithm id, digest size, UEFI hash-algorithm GUID and the positions of its hash
// functions in CryptoServicesPpi. Every order the module walks the banks in is a view over it.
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

// UEFI hash-algorithm GUIDs: the names of the hash instances of each bank.
inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA1_GUID = {
    0x2AE9D80F, 0x3FB2, 0x4095, {0xB7, 0xB1, 0xE9, 0x31, 0x57, 0xB9, 0x46, 0xB6}};
inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA256_GUID = {
    0x51AA59DE, 0xFDF2, 0x4EA3, {0xBC, 0x63, 0x87, 0x5F, 0xB7, 0x84, 0x2E, 0xE9}};
inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA384_GUID = {
    0xEFA96432, 0xDE33, 0x4DD2, {0xAE, 0xE6, 0x32, 0x8C, 0x33, 0xDF, 0x77, 0x7A}};
inline constexpr EFI_GUID EFI_HASH_ALGORITHM_SHA512_GUID = {
    0xCAA4381E, 0x750C, 0x4770, {0xB8, 0x70, 0x7A, 0x23, 0xB4, 0xE4, 0x21, 0x30}};
inline constexpr EFI_GUID HashAlgSm3Guid = {
    0x251C7818, 0x0DBF, 0xE619, {0x7F, 0xC2, 0xD6, 0xAC, 0x43, 0x42, 0x7D, 0xA3}};

// Positions in CryptoServicesPpi (member n sits n pointer widths from its start) of one
// algorithm's hash functions.
struct CryptoHashMembers {
  UINT8 ContextSize;
  UINT8 Start;
  UINT8 Feed;
  UINT8 Finish;
};

struct PcrBank {
  UINT32 Bit;
  TPM_ALG_ID AlgorithmId;
  UINT16 DigestSize;
  EFI_GUID HashGuid;
  CryptoHashMembers Crypto;
};

// Rows of PcrBankTable.
enum PcrBankRow : UINT8 {
  kPcrBankSha1,
  kPcrBankSha256,
  kPcrBankSha384,
  kPcrBankSha512,
  kPcrBankSm3,
};
inline constexpr UINT32 kPcrBankCount = 5;

// The rows stand in bank-bit order, row i holding bit i. Walked as it stands the table gives the
// order of the PCR allocation, of the StartupLocality event's digests, of the IBB event's sorted
// digests and of the GUID lookup. Other orders are arrays of rows: the search order of
// AlgorithmDigestSize (digest_list.h) and the banks of the Boot Guard events' digests.
inline constexpr PcrBank PcrBankTable[kPcrBankCount] = {
    {kBankSha1, TPM_ALG_SHA1, 20, EFI_HASH_ALGORITHM_SHA1_GUID, {61, 62, 64, 65}},
    {kBankSha256, TPM_ALG_SHA256, 32, EFI_HASH_ALGORITHM_SHA256_GUID, {67, 68, 70, 71}},
    {kBankSha384, TPM_ALG_SHA384, 48, EFI_HASH_ALGORITHM_SHA384_GUID, {73, 74, 76, 77}},
    {kBankSha512, TPM_ALG_SHA512, 64, EFI_HASH_ALGORITHM_SHA512_GUID, {79, 80, 82, 83}},
    {kBankSm3, TPM_ALG_SM3_256, 32, HashAlgSm3Guid, {111, 112, 114, 115}},
};

constexpr bool RowsStandInBankBitOrder() {
  for (UINT32 row = 0; row < kPcrBankCount; ++row) {
    if (PcrBankTable[row].Bit != 1u << row) {
      return false;
    }
  }
  return true;
}
static_assert(RowsStandInBankBitOrder());
