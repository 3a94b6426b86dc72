// The Boot Guard policy event: the ACM policy status and the signatures of the Key Manifest and
// the Boot Policy Manifest, measured into PCR 0 through MeasurementPpi.
#pragma once

#include "peim/base/efi_types.h"

inline constexpr UINT32 kPolicyBlockSize = 776;
inline constexpr UINT32 kPolicyBlockHeader = 8; // the two AcmPolicyStatus dwords
inline constexpr UINT32 kKeyManifestSignatureMax = 384;
inline constexpr UINT32 kPolicyEventSize = 66;
inline constexpr UINT32 kPolicyMaskedLowBits = 0x00020FFF; // bits 11:0 and 17

// In a frame of its own, like the log-only events: its 776-byte block is not live beside theirs.
[[gnu::noinline]] EFI_STATUS MeasurePolicyBlock(UINT32 keyManifest, UINT32 acmPolicyStatusLow,
                                                UINT32 acmPolicyStatusHigh,
                                                UINT32 bootPolicyManifest, UINT32 ibbElement);
// Hashes, extends into PCR 0 and logs the policy event through MeasurementPpi.
EFI_STATUS ExtendPolicyEvent(const void* data, UINT32 length);
