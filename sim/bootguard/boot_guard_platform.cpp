/*
 * Encodes the Boot Guard registers into the state a simulated machine shows, and decodes them into
 * the questions the startup ACM asks. The setters and predicates work on the raw fields of
 * BootGuardPlatform. AttachBootGuardPlatform copies those fields to the machine, so a later change
 * to them shows only after another attachment.
 */
#include "sim/bootguard/boot_guard_platform.h"

#include <memory>
#include <vector>

namespace sim {

namespace {

void Store32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (unsigned i = 0; i < 4; ++i) {
    bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  }
}

} // namespace

void BootGuardPlatform::SetStartupLocality(uint8_t locality) {
  if (locality == 0) {
    acm_policy_status |= kAcmPolicyLocality0;
  } else {
    acm_policy_status &= ~kAcmPolicyLocality0;
  }
}

void BootGuardPlatform::SetS3Resume() {
  pm1_status = kPm1WakeStatus;
  pm1_control = Pm1SleepType(5);
}

bool BootGuardPlatform::AcmMeasuredBoot() const {
  return (status_msr & kBootGuardMsrPresent) != 0 &&
         (status_msr & kBootGuardMsrMeasuredBoot) != 0 && ((acm_policy_status >> 32) & 0x7) != 0;
}

bool BootGuardPlatform::ResumingFromS3() const {
  // The mask Pm1SleepType(7) is 0x1C00 and type 5 is 0x1400, so the other PM1 control bits do not
  // affect the match.
  return (power_management & 0x01004200) == 0 && (pm1_status & kPm1WakeStatus) != 0 &&
         (pm1_control & Pm1SleepType(7)) == Pm1SleepType(5);
}

void AttachBootGuardPlatform(Machine& machine, const BootGuardPlatform& platform) {
  machine.SetMsr(0x13A, platform.status_msr);
  machine.Unmap(kTxtPublicSpaceBase);
  machine.Unmap(kPowerManagementRegister);

  std::vector<uint8_t> txt(kTxtPublicSpaceSize, 0);
  Store32(txt, 0x328, platform.acm_status);
  Store32(txt, 0xA4, platform.boot_status_upper);
  // The 64-bit status is split low half first: the default 1 << 32 reads as 0 at 0x378 and 1 at
  // 0x37C.
  Store32(txt, 0x378, static_cast<uint32_t>(platform.acm_policy_status));
  Store32(txt, 0x37C, static_cast<uint32_t>(platform.acm_policy_status >> 32));
  machine.Map(kTxtPublicSpaceBase, kTxtPublicSpaceSize, std::make_shared<RomRegion>(txt));

  std::vector<uint8_t> pm(4, 0);
  Store32(pm, 0, platform.power_management);
  machine.Map(kPowerManagementRegister, pm.size(), std::make_shared<RomRegion>(pm));

  const uint16_t status = platform.pm1_status;
  const uint16_t control = platform.pm1_control;
  // The handlers hold copies, since they can outlive the platform reference.
  machine.SetIoPort(kPm1StatusPort, [status] { return status; });
  machine.SetIoPort(kPm1ControlPort, [control] { return control; });

  machine.SetCpuid(1, CpuidRegisters{platform.processor_signature, 0, 0, 0});
}

} // namespace sim
