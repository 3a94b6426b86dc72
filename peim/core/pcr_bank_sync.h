// Brings the TPM's PCR banks and ActiveHashMask into line with the banks the module can hash.
#pragma once

// May not return: a changed allocation resets the platform.
void SyncPcrBanks();
