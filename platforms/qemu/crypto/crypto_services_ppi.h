#pragma once

// The platform's CryptoServicesPpi: SHA-1, SHA-256, SHA-384 and SHA-512 members at their
// positions, backed by the freestanding hashes; every other member names its position and ends the
// run when called.

#include <stdint.h>

#include "pi/pei_services.h"

namespace qemu {

// What the PPI's Version member answers.
inline constexpr uint32_t CryptoServicesVersion = 18;

// The PPI's descriptor, for InstallPpi (the table is filled on this call).
const pi::EFI_PEI_PPI_DESCRIPTOR* CryptoServicesDescriptor();

} // namespace qemu
