// The Boot Guard part of a board: a processor whose facility the board's configuration describes.
// The board builds the FIT and manifests into its flash, and at every power-on, before the first
// dispatch, maps the Boot Guard registers and runs the startup ACM against the TPM (an S3 resume
// shows in the PM1 registers, and the ACM then only resumes the TPM).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "sim/bootguard/boot_guard_platform.h"
#include "sim/flash/boot_guard_flash.h"
#include "sim/machine.h"
#include "sim/tpm/tpm_engine.h"

namespace sim {

struct BootGuardSetup {
  // The registers at a cold boot.
  BootGuardPlatform platform;
  // The PM1 registers at every power-on; none: a cold boot's on a normal boot, an S3 resume's
  // (WAK_STS, SLP_TYP 5) on an S3 resume.
  std::optional<uint16_t> pm1_status;
  std::optional<uint16_t> pm1_control;
  // The startup ACM runs at every power-on before the module (a normal boot, an S3 resume, a boot
  // again after a reset).
  bool startup_acm = true;
  // The structures the board builds into its flash; none: the flash holds only what the flash
  // setup gives it (a flash image may carry them).
  std::optional<BootGuardFlash> flash = BootGuardFlash{};
};

// The startup ACM could not run on this platform (missing or broken structures, a TPM that
// refuses it): a processor would not boot.
class PlatformHalted : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One power-on of a Boot Guard processor: maps the registers it shows on the machine and runs the
// startup ACM against the TPM (just powered on) and the board's flash (the bytes that end at
// 0xFFFFFFFF). Throws PlatformHalted when the ACM stops the boot.
void PowerOnBootGuard(const BootGuardSetup& setup, bool s3_resume, Machine& machine,
                      std::span<const uint8_t> flash, TpmEngine& tpm);

} // namespace sim
