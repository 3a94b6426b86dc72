// The processor's Boot Guard state and the sleep state the platform wakes from, read from the
// Boot Guard status MSR and the chipset's TXT, power-management and PM1 registers.
#pragma once

#include "peim/base/efi_types.h"

inline constexpr UINT32 kBootGuardStatusMsr = 0x13A;
inline constexpr UINT32 kTxtPublicSpace = 0xFED30000;
inline constexpr UINT32 kTxtAcmStatus = kTxtPublicSpace + 0x328;
inline constexpr UINT32 kTxtBootStatusUpper = kTxtPublicSpace + 0xA4;
inline constexpr UINT32 kTxtAcmPolicyStatusLow = kTxtPublicSpace + 0x378;
inline constexpr UINT32 kTxtAcmPolicyStatusHigh = kTxtPublicSpace + 0x37C;
inline constexpr UINT32 kPmConfigRegister = 0xFE000000 + 0x1020;
inline constexpr UINT16 kPm1StatusPort = 0x1800;
inline constexpr UINT16 kPm1ControlPort = 0x1804;

// Filled by ReadBootGuardStatus; every field but BootGuardCapable is meaningful only when that
// is 1.
struct BootGuardStatus {
  UINT8 MeasuredBootActive;
  UINT8 AcmTpmSuccess;
  UINT32 AcmTpmType;
  UINT8 BootGuardCapable;
  UINT8 MeasuredBootTpmError;
  UINT8 ResumeFromS3;
  UINT8 BootStatusFlag;
};

// Values of DetectSleepType.
inline constexpr UINT32 kSleepNone = 0;
inline constexpr UINT32 kSleepS0 = 1;
inline constexpr UINT32 kSleepS1 = 2;
inline constexpr UINT32 kSleepS3 = 4;
inline constexpr UINT32 kSleepS4 = 5;
inline constexpr UINT32 kSleepS5 = 6;
inline constexpr UINT32 kSleepOther = 7;

// The caller clears the record first: fields whose condition does not hold are left as they are.
void ReadBootGuardStatus(BootGuardStatus* status);
// The sleep state the platform wakes from, or kSleepNone after a reset or power failure. Only
// reads; the status bits stay as they are for later firmware.
UINT32 DetectSleepType();
