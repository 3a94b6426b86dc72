/*
 * Condenses the Boot Guard status MSR, two TXT registers and the wake state into one record.
 * ReadBootGuardStatus tests the MSR's presence bit first and reads the chipset registers only when
 * it is set. The S3 flag comes from DetectSleepType, which needs no record and can be called
 * alone.
 */
#include "peim/bootguard/boot_guard_status.h"

#include "peim/arch/hw.h"

namespace {

constexpr UINT64 kMsrBootGuardPresent = 1ull << 32;
constexpr UINT32 kMsrMeasuredBoot = 1u << 5;
constexpr UINT32 kMsrAcmTpmSuccess = 1u << 3;
constexpr UINT32 kAcmStatusErrorCode = 0x7FF0;
constexpr UINT32 kBootStatusFlagBit = 1u << 14;
constexpr UINT32 kPmResetOrPowerFailure = 0x01004200; // bits 24, 14 and 9
constexpr UINT16 kWakeStatus = 0x8000;
constexpr UINT16 kSleepTypeField = 0x1C00;

} // namespace

void ReadBootGuardStatus(BootGuardStatus* status) {
  status->BootGuardCapable = 0;
  if ((ReadMsr(kBootGuardStatusMsr) & kMsrBootGuardPresent) == 0) {
    return;
  }
  status->BootGuardCapable = 1;
  status->MeasuredBootActive = 0;
  status->AcmTpmSuccess = 0;

  const UINT32 acmStatus = ReadPhys32(kTxtAcmStatus);
  const UINT32 bootStatus = ReadPhys32(kTxtBootStatusUpper);
  const auto msr = static_cast<UINT32>(ReadMsr(kBootGuardStatusMsr));

  if ((bootStatus & kBootStatusFlagBit) != 0) {
    status->BootStatusFlag = 1;
  }
  if (DetectSleepType() == kSleepS3) {
    status->ResumeFromS3 = 1;
  }
  if ((msr & kMsrMeasuredBoot) != 0) {
    status->MeasuredBootActive = 1;
    if ((msr & kMsrAcmTpmSuccess) != 0) {
      status->AcmTpmSuccess = 1;
    }
    status->AcmTpmType = (msr >> 1) & 3;
  }
  // An ACM error code counts as a TPM error only with measured boot on and the success bit off:
  // MSR bits 0x20 qualify, 0x28 do not.
  if ((acmStatus & kAcmStatusErrorCode) != 0 &&
      (msr & (kMsrMeasuredBoot | kMsrAcmTpmSuccess)) == kMsrMeasuredBoot) {
    status->MeasuredBootTpmError = 1;
  }
}

UINT32 DetectSleepType() {
  // Tested first, because a reset or power failure overrides whatever the PM1 registers still
  // hold.
  if ((ReadPhys32(kPmConfigRegister) & kPmResetOrPowerFailure) != 0) {
    return kSleepNone;
  }
  if ((IoRead16(kPm1StatusPort) & kWakeStatus) == 0) {
    return kSleepNone;
  }
  // Bits outside 12:10 are masked off, so a register value of 0x1401 becomes 0x1400 and gives
  // kSleepS3.
  switch (IoRead16(kPm1ControlPort) & kSleepTypeField) {
  case 0x0000:
    return kSleepS0;
  case 0x0400:
    return kSleepS1;
  case 0x1400:
    return kSleepS3;
  case 0x1800:
    return kSleepS4;
  case 0x1C00:
    return kSleepS5;
  default:
    return kSleepOther;
  }
}
