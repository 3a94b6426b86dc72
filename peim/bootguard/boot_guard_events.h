// The three log-only Boot Guard events (StartupLocality, the S-CRTM version of the startup ACM,
// the IBB digests of the Boot Policy Manifest), written into the event log without extending
// any PCR: the startup ACM extended PCR 0 before any firmware ran.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/tpm/commands/digest_list.h"

// The banks the S-CRTM version and IBB events carry digests for, in bank-bit order: every bank but
// SHA-1, since the startup ACM extends no SHA-1 digest of the version or of the IBB.
inline constexpr PcrBankRow kAcmDigestBanks[] = {kPcrBankSha256, kPcrBankSha384, kPcrBankSha512,
                                                 kPcrBankSm3};
static_assert(sizeof(kAcmDigestBanks) / sizeof(kAcmDigestBanks[0]) <= kDigestListCapacity);

inline constexpr UINT32 kStartupLocalityEventSize = 17;
inline constexpr UINT32 kScrtmVersionEventSize = 26;
inline constexpr UINT32 kIbbEventSize = 50;

// Each event is built in a frame of its own, never inlined into the notification that writes them
// all: their buffers are never live together, so the worst-case stack holds only the largest.

// Locality 0 or 3; one all-zero digest per active bank.
[[gnu::noinline]] EFI_STATUS RecordStartupLocality(UINT8 locality, UINT32 activeBanks);
// The ACM's AcmDate and AcmSvn as 12 UTF-16 hexadecimal digits; EFI_INVALID_PARAMETER without
// an ACM or when those fields would lie past the top of the address space.
[[gnu::noinline]] EFI_STATUS RecordScrtmVersion(UINT32 activeBanks, UINT32 startupAcm);
// Digests of the 26-byte version text in the active kAcmDigestBanks; never SHA-1.
void HashScrtmVersion(const UINT8* text, UINT32 banks, TPML_DIGEST_VALUES* digests);
// The manifest's IBB digests of the active kAcmDigestBanks, in bank-bit order;
// EFI_INVALID_PARAMETER when either address is missing.
[[gnu::noinline]] EFI_STATUS RecordIbbDigests(UINT32 activeBanks, UINT32 bootPolicyManifest,
                                              UINT32 digestList);
// Copies source's entries into destination sorted into bank-bit order (PcrBankTable's); of one
// algorithm only the first entry is taken, and destination keeps source's count.
void OrderDigestsByBank(const TPML_DIGEST_VALUES& source, TPML_DIGEST_VALUES* destination);
