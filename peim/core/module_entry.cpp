#include "peim/core/startup_sequence.h"

#include "peim/hash/hash_instances.h"
#include "peim/hash/hash_registry.h"
#include "peim/platform/pei_access.h"
#include "peim/tpm/transport/tpm_transport.h"

namespace {

const HashInstanceDescriptor* const kInstances[] = {&Sha1Instance, &Sha256Instance, &Sha384Instance,
                                                    &Sha512Instance};

} // namespace

// An instance that is not registered leaves its bank out of RegisteredHashBitmap, and the bank
// synchronisation then switches that bank off in the TPM. A registration that fails for want of
// memory says nothing about the platform's algorithms, so it ends the registrations: the bitmap is
// then empty, and an empty one never changes the TPM's banks.
void RunStartupSteps() {
  InitTpmTransport();
  InitHashRegistry();
  for (const HashInstanceDescriptor* instance : kInstances) {
    if (RegisterHashInstance(*instance) == EFI_OUT_OF_RESOURCES) {
      break;
    }
  }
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
