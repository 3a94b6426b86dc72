#include "peim/bootguard/boot_guard_event_log.h"

#include "peim/arch/hw.h"
#include "peim/bootguard/boot_guard_events.h"
#include "peim/bootguard/boot_guard_flash.h"
#include "peim/bootguard/boot_guard_status.h"
#include "peim/bootguard/policy_measurement.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/config_tokens.h"
#include "peim/support/memory.h"
#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/transport/tpm_transport.h"

namespace {

constexpr UINT32 kPolicyMeasuredBoot = 0x7; // high dword: bits 34:32
constexpr UINT32 kPolicyLocality0 = 0x10;   // high dword: bit 36

} // namespace

EFI_STATUS EFIAPI CreateBootGuardEventLog(EFI_PEI_SERVICES**, EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  BootGuardStatus status;
  ZeroMem(&status, sizeof(status));
  ReadBootGuardStatus(&status);
  if (status.BootGuardCapable == 0) {
    return EFI_UNSUPPORTED;
  }
  if (status.ResumeFromS3 == 1) {
    return EFI_SUCCESS;
  }
  const UINT32 policyLow = ReadPhys32(kTxtAcmPolicyStatusLow);
  const UINT32 policyHigh = ReadPhys32(kTxtAcmPolicyStatusHigh);
  if ((policyHigh & kPolicyMeasuredBoot) == 0) {
    return EFI_SUCCESS;
  }
  const UINT8 locality = (policyHigh & kPolicyLocality0) != 0 ? 0 : 3;

  // Every structure is found before the TPM is touched or anything is logged.
  const UINT32 acm = SelectStartupAcm();
  if (acm == 0) {
    return EFI_NOT_FOUND;
  }
  const UINT32 keyManifest = FindFitEntry(kFitTypeKeyManifest);
  if (keyManifest == 0) {
    return EFI_NOT_FOUND;
  }
  const UINT32 bootPolicyManifest = FindFitEntry(kFitTypeBootPolicyManifest);
  if (bootPolicyManifest == 0) {
    return EFI_NOT_FOUND;
  }
  const UINT32 ibbElement = FindBpmElement(bootPolicyManifest, kIbbElementId);
  if (ibbElement == 0) {
    return EFI_NOT_FOUND;
  }
  const UINT32 digestList = FindBpmElement(bootPolicyManifest, kIbbDigestListId);
  if (digestList == 0) {
    return EFI_NOT_FOUND;
  }

  EFI_STATUS result = RequestLocality0();
  if (EFI_ERROR(result)) {
    return result;
  }
  UINT32 supportedBanks = 0;
  UINT32 activeBanks = 0;
  // A TPM that cannot say its banks is a failed TPM, as one whose extend fails is: the events the
  // startup ACM measured could not be logged, and no later measurement may go on as if they were.
  result = QueryPcrBanks(&supportedBanks, &activeBanks);
  if (EFI_ERROR(result)) {
    MarkTpmFailed();
    return result;
  }
  result = RecordStartupLocality(locality, activeBanks);
  if (EFI_ERROR(result)) {
    return result;
  }
  result = RecordScrtmVersion(activeBanks, acm);
  if (EFI_ERROR(result)) {
    return result;
  }
  // Left for later firmware: no part of this module reads ScrtmPolicy.
  TokenSet8(kTokenScrtmPolicy, 0);
  result = RecordIbbDigests(activeBanks, bootPolicyManifest, digestList);
  if (EFI_ERROR(result)) {
    return result;
  }
  return MeasurePolicyBlock(keyManifest, policyLow, policyHigh, bootPolicyManifest, ibbElement);
}
