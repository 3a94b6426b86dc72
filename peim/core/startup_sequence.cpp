#include "peim/core/startup_sequence.h"

#include "peim/bootguard/boot_guard_event_log.h"
#include "peim/core/end_of_pei.h"
#include "peim/core/pcr_bank_sync.h"
#include "peim/core/running_from_memory.h"
#include "peim/measurement/measurement.h"
#include "peim/platform/config_tokens.h"
#include "peim/platform/pei_access.h"
#include "peim/support/memory.h"
#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/transport/tpm_transport.h"

namespace {

constexpr UINTN kPpiFlags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
constexpr UINTN kNotifyFlags =
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;

constexpr UINT32 kSeparatorPcrCount = 8;
// The separator's event data and hashed data: the u32 value 1, little-endian.
constexpr UINT8 kErrorSeparatorData[4] = {0x01, 0x00, 0x00, 0x00};

// A missing TpmDeviceInstance counts as no TPM.
bool PlatformHasTpm20() {
  const void* instance = SecurityPcdGetPtr(kTokenTpmDeviceInstance);
  if (instance == nullptr || CompareMem(instance, &TpmInstanceNoneGuid, sizeof(EFI_GUID)) == 0) {
    return false;
  }
  // Read again for the second comparison: the module keeps no address the configuration store
  // hands out beyond the one use it was asked for.
  instance = SecurityPcdGetPtr(kTokenTpmDeviceInstance);
  return instance != nullptr && CompareMem(instance, &TpmInstanceTpm12Guid, sizeof(EFI_GUID)) != 0;
}

// After a forced TPM_SU_CLEAR on resume, PCRs 0 to 7 no longer hold what the log says: the
// error separators mark it. Their results are not looked at: a device error has already left
// TpmFailureHob and the status code through the measurement service.
void MeasureErrorSeparators() {
  for (UINT32 pcr = 0; pcr < kSeparatorPcrCount; ++pcr) {
    TCG_PCR_EVENT_HDR header = EventHeader(pcr, EV_SEPARATOR, sizeof(kErrorSeparatorData));
    HashLogExtendEvent(&MeasurementInterface, 0, kErrorSeparatorData, sizeof(kErrorSeparatorData),
                       &header, kErrorSeparatorData);
  }
}

EFI_STATUS FailBringUp(EFI_STATUS status) {
  MarkTpmFailed();
  // TpmInitCompletePpi only tells other modules that the attempt is over: a failed install of it
  // changes neither the TPM's state nor this dispatch's result.
  PeiInstallPpi(&TpmInitCompletePpiDescriptor);
  return status;
}

// TPM2_Startup by policy. On resume a refused TPM_SU_STATE falls back to TPM_SU_CLEAR, which
// asks for the error separators.
EFI_STATUS StartTpm(bool resume, bool* separators) {
  *separators = false;
  if (TokenGet8(kTokenStartupPolicy) != 1) {
    return EFI_SUCCESS;
  }
  if (resume && !EFI_ERROR(StartupCommand(TPM_SU_STATE))) {
    return EFI_SUCCESS;
  }
  const EFI_STATUS status = StartupCommand(TPM_SU_CLEAR);
  *separators = resume && !EFI_ERROR(status);
  return status;
}

EFI_STATUS BringUpInPlace(bool resume) {
  EFI_STATUS status = RequestLocality0();
  if (EFI_ERROR(status)) {
    return FailBringUp(status);
  }
  bool separators = false;
  status = StartTpm(resume, &separators);
  if (EFI_ERROR(status)) {
    return FailBringUp(status);
  }
  status = SyncPcrBanks();
  if (EFI_ERROR(status)) {
    return FailBringUp(status);
  }
  if (separators) {
    MeasureErrorSeparators();
  }
  if (!resume && TokenGet8(kTokenSelfTestPolicy) == 1) {
    status = SelfTestCommand();
    if (EFI_ERROR(status)) {
      return FailBringUp(status);
    }
  }
  status = PeiInstallPpi(&TpmStartedPpiDescriptor);
  if (EFI_ERROR(status)) {
    return FailBringUp(status);
  }
  // As in FailBringUp: TpmStartedPpi has announced the TPM, and a failed install of
  // TpmInitCompletePpi changes neither its state nor this dispatch's result.
  PeiInstallPpi(&TpmInitCompletePpiDescriptor);
  return status;
}

} // namespace

const EFI_PEI_NOTIFY_DESCRIPTOR EndOfPeiNotifyDescriptor = {kNotifyFlags, &EndOfPeiPhasePpiGuid,
                                                            OnEndOfPei};
const EFI_PEI_PPI_DESCRIPTOR MeasurementPpiDescriptor = {kPpiFlags, &MeasurementPpiGuid,
                                                         &MeasurementInterface};
const EFI_PEI_PPI_DESCRIPTOR TpmStartedPpiDescriptor = {kPpiFlags, &TpmStartedPpiGuid, nullptr};
const EFI_PEI_PPI_DESCRIPTOR TpmInitCompletePpiDescriptor = {kPpiFlags, &TpmInitCompletePpiGuid,
                                                             nullptr};
const EFI_PEI_NOTIFY_DESCRIPTOR BootGuardNotifyDescriptor = {kNotifyFlags, &MeasurementPpiGuid,
                                                             CreateBootGuardEventLog};

EFI_STATUS TpmStartupSequence(EFI_PEI_FILE_HANDLE fileHandle,
                              const EFI_PEI_SERVICES** peiServices) {
  if (!PlatformHasTpm20()) {
    return EFI_UNSUPPORTED;
  }
  if (FindGuidHob(TpmFailureHobGuid) != nullptr) {
    return EFI_DEVICE_ERROR;
  }
  const bool resume = PeiGetBootMode() == BOOT_ON_S3_RESUME;
  if (!resume && (*peiServices)->RegisterForShadow(fileHandle) == EFI_ALREADY_STARTED) {
    RunningFromMemory = 1;
  }
  if (RunningFromMemory == 1) {
    PeiInstallPpi(&MeasurementPpiDescriptor);
    return PeiNotifyPpi(&EndOfPeiNotifyDescriptor);
  }
  return BringUpInPlace(resume);
}
