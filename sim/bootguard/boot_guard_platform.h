// The registers of the Boot Guard facility on a simulated machine: the Boot Guard status MSR
// 0x13A, the TXT public space at 0xFED30000 (ACM status, boot status, AcmPolicyStatus), the
// power-management register 0xFE001020, the PM1 status and control ports and CPUID leaf 1.
#pragma once

#include <cstdint>

#include "sim/machine.h"

namespace sim {

inline constexpr uint64_t kBootGuardMsrPresent = 1ull << 32;
inline constexpr uint64_t kBootGuardMsrMeasuredBoot = 1ull << 5;
inline constexpr uint64_t kBootGuardMsrAcmTpmSuccess = 1ull << 3;
// AcmPolicyStatus: bits 34:32 say the ACM measured the boot; bit 36 selects locality 0 for its
// TPM start-up (3 when clear).
inline constexpr uint64_t kAcmPolicyMeasuredBoot = 1ull << 32;
inline constexpr uint64_t kAcmPolicyLocality0 = 1ull << 36;

inline constexpr uint32_t kTxtPublicSpaceBase = 0xFED30000;
inline constexpr uint32_t kTxtPublicSpaceSize = 0x10000;
inline constexpr uint32_t kPowerManagementRegister = 0xFE001020;
inline constexpr uint16_t kPm1StatusPort = 0x1800;
inline constexpr uint16_t kPm1ControlPort = 0x1804;

inline constexpr uint16_t kPm1WakeStatus = 0x8000;
// PM1_CNT with SLP_TYP (bits 12:10) set to the given type.
constexpr uint16_t Pm1SleepType(unsigned type) {
  return static_cast<uint16_t>((type & 7) << 10);
}

// Raw register values; the defaults are a processor whose ACM measured the boot and started the
// TPM at locality 3, on a cold boot.
struct BootGuardPlatform {
  uint64_t status_msr = kBootGuardMsrPresent | kBootGuardMsrMeasuredBoot |
                        kBootGuardMsrAcmTpmSuccess | (1u << 1); // TPM type 1: discrete
  uint32_t acm_status = 0;                                      // TXT 0x328
  uint32_t boot_status_upper = 0;                               // TXT 0xA4
  uint64_t acm_policy_status = kAcmPolicyMeasuredBoot;          // TXT 0x378 and 0x37C
  uint32_t power_management = 0;                                // 0xFE001020
  uint16_t pm1_status = 0;
  uint16_t pm1_control = 0;
  uint32_t processor_signature = 0x000906EA; // CPUID leaf 1 EAX

  // The locality at which the startup ACM started the TPM (bit 36 of AcmPolicyStatus).
  uint8_t StartupLocality() const { return (acm_policy_status & kAcmPolicyLocality0) ? 0 : 3; }
  void SetStartupLocality(uint8_t locality);
  // An S3 resume as the PM registers show it (WAK_STS set, SLP_TYP 5).
  void SetS3Resume();
  // Whether the startup ACM measured the boot: the facility is present, in measured-boot mode,
  // and the policy status says it measured.
  bool AcmMeasuredBoot() const;
  // Whether the registers show a wake from S3 (no reset or power-failure status, WAK_STS set,
  // SLP_TYP 5).
  bool ResumingFromS3() const;
};

// Maps the registers on the machine, replacing an earlier attachment. A machine without this has
// no Boot Guard facility: MSR 0x13A reads 0.
void AttachBootGuardPlatform(Machine& machine, const BootGuardPlatform& platform);

} // namespace sim
