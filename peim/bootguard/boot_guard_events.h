// The three log-only Boot Guard events (StartupLocality, the S-CRTM version of the startup ACM,
// the IBB digests of the Boot Policy Manifest), written into the event log without extending
// any PCR: the startup ACM extended PCR 0 before any firmware ran.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/tpm/commands/digest_list.h"

// The order in which the IBB event lays out its digests.
extern const TPM_ALG_ID BankOrderTable[5];

inline constexpr UINT32 kStartupLocalityEventSize = 17;
inline constexpr UINT32 kScrtmVersionEventSize = 26;
inline constexpr UINT32 kIbbEventSize = 50;

// Locality 0 or 3; one all-zero digest per active bank.
EFI_STATUS RecordStartupLocality(UINT8 locality, UINT32 activeBanks);
// The ACM's AcmDate and AcmSvn as 12 UTF-16 hexadecimal digits; EFI_INVALID_PARAMETER without
// an ACM or when those fields would lie past the top of the address space.
EFI_STATUS RecordScrtmVersion(UINT32 activeBanks, UINT32 startupAcm);
// Digests of the 26-byte version text in the active SHA-256, SHA-384, SHA-512 and SM3_256 banks;
// never SHA-1.
void HashScrtmVersion(const UINT8* text, UINT32 banks, TPML_DIGEST_VALUES* digests);
// The manifest's IBB digests of the active banks but SHA-1, in BankOrderTable order;
// EFI_INVALID_PARAMETER when either address is missing.
EFI_STATUS RecordIbbDigests(UINT32 activeBanks, UINT32 bootPolicyManifest, UINT32 digestList);
// Copies source's entries into destination sorted into BankOrderTable order; of one algorithm
// only the first entry is taken, and destination keeps source's count.
void OrderDigestsByBank(const TPML_DIGEST_VALUES& source, TPML_DIGEST_VALUES* destination);
