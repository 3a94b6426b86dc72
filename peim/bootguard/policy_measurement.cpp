#include "peim/bootguard/policy_measurement.h"

#include "peim/arch/hw.h"
#include "peim/bootguard/boot_guard_flash.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/pei_access.h"
#include "peim/support/little_endian.h"
#include "peim/support/memory.h"

namespace {

// "BIOS Measured Boot Guard Policy" in UTF-16LE, its NUL and two further zero bytes.
constexpr CHAR16 kPolicyEventText[kPolicyEventSize / 2] = u"BIOS Measured Boot Guard Policy";
static_assert(sizeof(u"BIOS Measured Boot Guard Policy") == 64);

// Copies the SignatureValue of a manifest's signature block into destination when its scheme is
// RSASSA or RSAPSS; size holds the bytes copied (0 for another scheme). EFI_UNSUPPORTED for a key
// that is not RSA or a manifest or block that runs past the top of the physical space,
// EFI_BUFFER_TOO_SMALL when the signature exceeds room.
EFI_STATUS CopyManifestSignature(UINT32 manifest, UINT8* destination, UINT32 room, UINT32* size) {
  *size = 0;
  if (!PhysRangeFits(manifest, kManifestSignatureBlockOffset + 2)) {
    return EFI_UNSUPPORTED;
  }
  const UINT64 block64 =
      static_cast<UINT64>(manifest) + ReadPhys16(manifest + kManifestSignatureBlockOffset);
  if (!PhysRangeFits(block64, kSigBlockKeyModulus)) {
    return EFI_UNSUPPORTED;
  }
  const auto block = static_cast<UINT32>(block64);
  if (ReadPhys16(block + kSigBlockKeyAlgorithm) != kTpmAlgRsa) {
    return EFI_UNSUPPORTED;
  }
  const UINT32 modulusBytes = ReadPhys16(block + kSigBlockKeyBits) >> 3;
  const UINT64 scheme = static_cast<UINT64>(block) + kSigBlockKeyModulus + modulusBytes;
  if (!PhysRangeFits(scheme, kSigSchemeToSignatureValue)) {
    return EFI_UNSUPPORTED;
  }
  const auto schemeAt = static_cast<UINT32>(scheme);
  const UINT16 schemeId = ReadPhys16(schemeAt);
  if (schemeId != kTpmAlgRsassa && schemeId != kTpmAlgRsapss) {
    return EFI_SUCCESS;
  }
  const UINT32 signatureBytes = ReadPhys16(schemeAt + kSigSchemeToSignatureBits) >> 3;
  if (signatureBytes > room) {
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!PhysRangeFits(scheme + kSigSchemeToSignatureValue, signatureBytes)) {
    return EFI_UNSUPPORTED;
  }
  CopyFromPhys(destination, schemeAt + kSigSchemeToSignatureValue, signatureBytes);
  *size = signatureBytes;
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS MeasurePolicyBlock(UINT32 keyManifest, UINT32 acmPolicyStatusLow,
                              UINT32 acmPolicyStatusHigh, UINT32 bootPolicyManifest,
                              UINT32 ibbElement) {
  if (keyManifest == 0 || bootPolicyManifest == 0 || ibbElement == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 block[kPolicyBlockSize];
  ZeroMem(block, sizeof(block));
  // A masked policy keeps only the low bits of the status, and its high dword reads as zero.
  const bool masked = (ReadPhys8(ibbElement + kIbbFlags) & kIbbFlagsPolicyMasked) != 0;
  WriteLe32(block, masked ? acmPolicyStatusLow & kPolicyMaskedLowBits : acmPolicyStatusLow);
  WriteLe32(block + 4, masked ? 0 : acmPolicyStatusHigh);

  UINT32 keySignature = 0;
  EFI_STATUS status = CopyManifestSignature(keyManifest, block + kPolicyBlockHeader,
                                            kKeyManifestSignatureMax, &keySignature);
  if (EFI_ERROR(status)) {
    return status;
  }
  UINT32 policySignature = 0;
  const UINT32 used = kPolicyBlockHeader + keySignature;
  status = CopyManifestSignature(bootPolicyManifest, block + used, kPolicyBlockSize - used,
                                 &policySignature);
  if (EFI_ERROR(status)) {
    return status;
  }
  return ExtendPolicyEvent(block, used + policySignature);
}

EFI_STATUS ExtendPolicyEvent(const void* data, UINT32 length) {
  void* ppi = nullptr;
  const EFI_STATUS status = PeiLocatePpi(MeasurementPpiGuid, &ppi);
  if (EFI_ERROR(status)) {
    return status;
  }
  TCG_PCR_EVENT_HDR header = EventHeader(0, EV_POST_CODE, kPolicyEventSize);
  const auto* measurement = static_cast<const MEASUREMENT_PPI*>(ppi);
  return measurement->HashLogExtendEvent(measurement, 0, data, length, &header,
                                         reinterpret_cast<const UINT8*>(kPolicyEventText));
}
