// A board whose processor has the Boot Guard facility: the FIT and manifests in its flash, the
// Boot Guard registers on its machine, and the startup ACM, which acts on the TPM before every
// power-on's first dispatch (an S3 resume shows in the PM1 registers, and the ACM then only
// resumes the TPM).
#pragma once

#include "sim/board/board_config.h"
#include "sim/bootguard/boot_guard_platform.h"
#include "sim/bootguard/startup_acm.h"
#include "sim/flash/boot_guard_flash.h"

namespace sim {

struct BootGuardSetup {
  BootGuardPlatform platform;
  BootGuardFlash flash;
};

// Adds the setup to config, keeping its own flash preparation and hook (which run first).
void AddBootGuard(BoardConfig& config, BootGuardSetup setup);

} // namespace sim
