/*
 * Settles the register values of one power-on, maps them on the machine and runs the startup ACM
 * on those same values.
 */
#include "sim/bootguard/boot_guard_board.h"

#include <string>

#include "sim/bootguard/startup_acm.h"

namespace sim {

void PowerOnBootGuard(const BootGuardSetup& setup, bool s3_resume, Machine& machine,
                      std::span<const uint8_t> flash, TpmEngine& tpm) {
  BootGuardPlatform registers = setup.platform;
  if (s3_resume) {
    registers.SetS3Resume();
  }
  // An explicit PM1 value wins over the S3 one, so it must be applied after SetS3Resume.
  registers.pm1_status = setup.pm1_status.value_or(registers.pm1_status);
  registers.pm1_control = setup.pm1_control.value_or(registers.pm1_control);
  AttachBootGuardPlatform(machine, registers);
  if (!setup.startup_acm) {
    return;
  }
  try {
    RunStartupAcm(registers, flash, tpm);
  } catch (const std::runtime_error& error) {
    throw PlatformHalted(std::string("the processor's startup ACM halted the boot: ") +
                         error.what());
  }
}

} // namespace sim
