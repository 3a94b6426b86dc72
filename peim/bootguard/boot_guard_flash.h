// The flash structures of the Boot Guard facility (the Firmware Interface Table, the startup ACM
// header, the Key Manifest, the Boot Policy Manifest and their signature blocks) and the lookups
// over them. Everything is read in place through the hardware primitives; nothing is verified.
#pragma once

#include "peim/base/efi_types.h"

// The FIT pointer: a u64 holding the address of the table.
inline constexpr UINT32 kFitPointerAddress = 0xFFFFFFC0;

// FIT entries: 16 bytes each, entry 0 being the header "_FIT_   ".
inline constexpr UINT32 kFitEntrySize = 16;
inline constexpr UINT32 kFitSignatureLow = 0x5449465F;  // "_FIT"
inline constexpr UINT32 kFitSignatureHigh = 0x2020205F; // "_   "
inline constexpr UINT32 kFitEntryAddress = 0;
inline constexpr UINT32 kFitEntrySizeField = 8; // 24 bits; the entry count in the header
inline constexpr UINT32 kFitEntryVersion = 12;
inline constexpr UINT32 kFitEntryType = 14; // bits 6:0; bit 7 (C_V) is never looked at
inline constexpr UINT8 kFitTypeMask = 0x7F;
// Processor-match fields of a version-0x0200 startup ACM entry.
inline constexpr UINT32 kFitAcmV1 = 8;
inline constexpr UINT32 kFitAcmV2 = 9;
inline constexpr UINT32 kFitAcmM1 = 10;
inline constexpr UINT32 kFitAcmM2 = 11;
inline constexpr UINT32 kFitAcmX = 15;

inline constexpr UINT8 kFitTypeHeader = 0x00;
inline constexpr UINT8 kFitTypeStartupAcm = 0x02;
inline constexpr UINT8 kFitTypeKeyManifest = 0x0B;
inline constexpr UINT8 kFitTypeBootPolicyManifest = 0x0C;
inline constexpr UINT16 kFitAcmVersionAny = 0x0100;
inline constexpr UINT16 kFitAcmVersionMatched = 0x0200;

// Startup ACM header fields.
inline constexpr UINT32 kAcmDateOffset = 20; // 4 bytes
inline constexpr UINT32 kAcmSvnOffset = 28;  // 2 bytes

// Both manifests: u16 offset of the ManifestSignatureBlock from the manifest's start.
inline constexpr UINT32 kManifestSignatureBlockOffset = 12;
inline constexpr UINT32 kBpmFirstElement = 20;

// Structure IDs, as the two u32 words of their eight ASCII characters.
struct StructureId {
  UINT32 Low;
  UINT32 High;
};
inline constexpr StructureId kBootPolicyManifestId = {0x43415F5F, 0x5F5F5042}; // "__ACBP__"
inline constexpr StructureId kIbbElementId = {0x42495F5F, 0x5F5F5342};         // "__IBBS__"
// No element carries this ID: it asks FindBpmElement for the first IBB element's digest list.
inline constexpr StructureId kIbbDigestListId = {0x49445F5F, 0x5F5F4547}; // "__DIGE__"

// IBB element fields.
inline constexpr UINT32 kIbbFlags = 16;
inline constexpr UINT32 kIbbPostIbbDigestSize = 62;            // of the PostIbbDigest field at 64
inline constexpr UINT32 kIbbDigestListAfterPostIbbDigest = 68; // plus PostIbbDigestSize
inline constexpr UINT32 kIbbFlagsPolicyMasked = 1u << 7;

// IbbDigestList: u16 size (not read), u16 count, then {u16 id, u16 size s, s bytes} entries.
inline constexpr UINT32 kDigestListCount = 2;
inline constexpr UINT32 kDigestListFirstEntry = 4;
inline constexpr UINT32 kDigestEntryHeader = 4;

// ManifestSignatureBlock fields; the signature part follows the k = KeyBits / 8 modulus bytes.
inline constexpr UINT32 kSigBlockKeyAlgorithm = 1;
inline constexpr UINT32 kSigBlockKeyBits = 4;
inline constexpr UINT32 kSigBlockKeyModulus = 10;
inline constexpr UINT32 kSigSchemeToSignatureBits = 3; // from SignatureScheme
inline constexpr UINT32 kSigSchemeToSignatureValue = 7;
inline constexpr UINT16 kTpmAlgRsa = 0x0001;
inline constexpr UINT16 kTpmAlgRsassa = 0x0014;
inline constexpr UINT16 kTpmAlgRsapss = 0x0016;

// Flash structures are outside input: no read may wrap past the top of the 4 GiB space.
inline constexpr UINT64 kTopOfPhysicalSpace = 0x100000000ull;
constexpr bool PhysRangeFits(UINT64 address, UINT64 length) {
  return address + length <= kTopOfPhysicalSpace;
}

// Address (low dword) of the first FIT entry of this type, 0 when there is none.
UINT32 FindFitEntry(UINT8 type);
// Address of the startup ACM that fits the running processor, 0 when there is none.
UINT32 SelectStartupAcm();
// The first IBB element of a Boot Policy Manifest for kIbbElementId, its IbbDigestList for
// kIbbDigestListId; 0 for any other ID or when the manifest does not have the expected shape.
UINT32 FindBpmElement(UINT32 bootPolicyManifest, StructureId id);
