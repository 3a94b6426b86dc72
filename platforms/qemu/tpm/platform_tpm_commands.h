#pragma once

// The TPM commands the platform sends with its own client: the PCR report at the end of a boot
// and the operating system's TPM2_Shutdown(TPM_SU_STATE) before an S3 suspend.

#include <stdint.h>

namespace qemu {

// Prints "mb: pcr <bank> <index> <hex digest>" for every PCR of every active bank; prints nothing
// without a TPM, and a message when a command fails.
void PrintPcrValues();

// True when the TPM answered TPM_RC_SUCCESS.
bool ShutdownTpmState();

} // namespace qemu
