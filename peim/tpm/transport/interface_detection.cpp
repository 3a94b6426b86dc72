// Which register protocol the window speaks, kept in TpmInterfaceType, the CRB idle policy kept
// in CrbSkipIdle, and the request for locality 0.
#include "peim/arch/hw.h"
#include "peim/platform/config_tokens.h"
#include "peim/tpm/transport/tpm_registers.h"
#include "peim/tpm/transport/tpm_transport.h"

UINT8 DetectTpmInterface() {
  if (ReadPhys8(TPM_ACCESS) == kNoTpmByte) {
    return InterfaceTypeNone;
  }
  // Both registers are read whatever the outcome.
  const UINT32 id = ReadPhys32(TPM_INTERFACE_ID);
  const UINT32 capability = ReadPhys32(TPM_INTF_CAPABILITY);
  const UINT32 type = id & kInterfaceIdTypeMask;
  const UINT32 version = id & kInterfaceIdVersionMask;
  if (type == kInterfaceIdTypeCrb && version == kInterfaceIdVersionCrb &&
      (id & kInterfaceIdCapCrb) != 0) {
    return InterfaceTypeCrb;
  }
  if (type == 0 && version == 0 && (id & kInterfaceIdCapFifo) != 0 &&
      (capability & kCapabilityInterfaceVersionMask) == kCapabilityInterfaceVersionTpm20) {
    return InterfaceTypeFifo;
  }
  // A TIS 1.3 part does not implement the register at 0x30 and reads all ones there.
  if (type == kInterfaceIdTypeTis) {
    return InterfaceTypeTis;
  }
  return InterfaceTypeNone;
}

EFI_STATUS InitTpmTransport() {
  if (SecurityPcdGet8(kTokenTpmInterfaceType) == InterfaceTypeUndetected) {
    SecurityPcdSet8(kTokenTpmInterfaceType, DetectTpmInterface());
  }
  if (SecurityPcdGet8(kTokenTpmInterfaceType) == InterfaceTypeCrb &&
      SecurityPcdGet8(kTokenCrbSkipIdle) == 0xFF) {
    const UINT32 id = ReadPhys32(TPM_CRB_INTF_ID);
    SecurityPcdSet8(kTokenCrbSkipIdle, (id & kInterfaceIdCapCrbIdleBypass) != 0 ? 1 : 0);
  }
  return EFI_SUCCESS;
}

UINT8 ReadInterfaceType() {
  return SecurityPcdGet8(kTokenTpmInterfaceType);
}

EFI_STATUS RequestLocality0() {
  const UINT8 type = ReadInterfaceType();
  if (type == InterfaceTypeTis || type == InterfaceTypeFifo) {
    if (ReadPhys8(TPM_ACCESS) == kNoTpmByte) {
      return EFI_NOT_FOUND;
    }
    WritePhys8(TPM_ACCESS, kAccessRequestUse);
    return WaitBits8(TPM_ACCESS, kAccessTpmRegValidSts | kAccessActiveLocality, 0,
                     kLocalityTimeoutUs);
  }
  if (type == InterfaceTypeCrb) {
    if (ReadPhys8(TPM_LOC_STATE) == kNoTpmByte) {
      return EFI_NOT_FOUND;
    }
    WritePhys32(TPM_LOC_CTRL, kLocCtrlRequestAccess);
    return WaitBits32(TPM_LOC_STS, kLocStsGranted, 0, kLocalityTimeoutUs);
  }
  return EFI_NOT_FOUND;
}
