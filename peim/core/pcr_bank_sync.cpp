#include "peim/core/pcr_bank_sync.h"

#include "peim/platform/config_tokens.h"
#include "peim/platform/pei_access.h"
#include "peim/tpm/commands/tpm_commands.h"

// The module only ever removes banks from the TPM's allocation, and never leaves it with none.
EFI_STATUS SyncPcrBanks() {
  UINT32 supported = 0;
  UINT32 active = 0;
  const EFI_STATUS status = QueryPcrBanks(&supported, &active);
  if (EFI_ERROR(status)) {
    return status;
  }

  UINT32 configured = TokenGet32(kTokenActiveHashMask);
  if (configured == 0) {
    TokenSet32(kTokenActiveHashMask, active);
    configured = active;
  }
  const UINT32 wanted = TokenGet32(kTokenRegisteredHashBitmap) & configured & active;
  if (wanted != active && wanted != 0) {
    // A new allocation takes effect only after a TPM reset. A TPM that refuses it would refuse it
    // again after every reset, so the boot goes on with the banks the TPM has, and the refusal
    // travels as the TPM error status code; the TPM stays usable.
    if (EFI_ERROR(AllocatePcrBanks(supported, wanted))) {
      ReportTpmError();
    } else {
      ResetPlatformCold();
    }
  }
  const UINT32 trimmed = configured & supported;
  if (trimmed != configured) {
    TokenSet32(kTokenActiveHashMask, trimmed);
  }
  return EFI_SUCCESS;
}
