// Brings the TPM's PCR banks and ActiveHashMask into line with the banks the module can hash.
#pragma once

// May not return: an allocation the TPM accepted resets the platform. A refused one is reported
// with the TPM error status code and the boot goes on.
void SyncPcrBanks();
