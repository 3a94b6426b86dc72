#pragma once

// The configuration store behind EFI_PEI_PCD_PPI and TokenPcdPpi: every token the measured-boot
// module uses, by number and width. The values live in RAM that a platform reset keeps, so what
// the module sets survives the resets of one power-on, as platform NV would.

#include "pi/pcd_ppis.h"
#include "pi/pei_services.h"
#include "platforms/qemu/config/platform_config.h"

namespace qemu {

// At the first start after power-on, sets every token from config; at later starts keeps the
// values of the previous start.
void LoadTokens(const PlatformConfig& config, bool powerOn);

// Both PPIs' descriptors, for InstallPpi (the tables are filled on this call).
const pi::EFI_PEI_PPI_DESCRIPTOR* ConfigPpiDescriptors();

// Prints "mb: token <number> <hex>" for every token (TpmDeviceInstance as the GUID's 16 bytes).
void PrintTokens();

// ActiveHashMask as the module left it: the banks of the log handed to the operating system.
uint32_t ActiveHashMaskToken();

} // namespace qemu
