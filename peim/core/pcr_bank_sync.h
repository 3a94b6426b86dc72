// Brings the TPM's PCR banks and ActiveHashMask into line with the banks the module can hash.
#pragma once

#include "peim/base/efi_types.h"

// May not return: an allocation the TPM accepted resets the platform. A refused one is reported
// with the TPM error status code and the boot goes on (EFI_SUCCESS). A failed bank query is the
// result, before any token is written or anything allocated: with its banks unknown the TPM can
// be neither measured into nor reallocated.
EFI_STATUS SyncPcrBanks();
