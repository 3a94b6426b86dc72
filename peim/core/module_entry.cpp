#include "peim/core/startup_sequence.h"

#include "peim/hash/hash_instances.h"
#include "peim/hash/hash_registry.h"
#include "peim/platform/pei_access.h"
#include "peim/tpm/transport/tpm_transport.h"

// The steps' statuses are not looked at: an instance that is not registered leaves its bank out of
// RegisteredHashBitmap, and the bank synchronisation then switches that bank off in the TPM.
void RunStartupSteps() {
  InitTpmTransport();
  InitHashRegistry();
  RegisterHashInstance(Sha1Instance);
  RegisterHashInstance(Sha256Instance);
  RegisterHashInstance(Sha384Instance);
  RegisterHashInstance(Sha512Instance);
  void* started = nullptr;
  if (EFI_ERROR(PeiLocatePpi(TpmStartedPpiGuid, &started))) {
    PeiNotifyPpi(&BootGuardNotifyDescriptor);
  }
}

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_PEI_FILE_HANDLE FileHandle,
                                               const EFI_PEI_SERVICES** PeiServices) {
  RunStartupSteps();
  return TpmStartupSequence(FileHandle, PeiServices);
}
