#pragma once

// ReportStatusCode arguments: code types, severities, the TPM class and the code the measured-boot
// module reports when the TPM fails.

#include "pi/base.h"

namespace pi {

using StatusCodeType = uint32_t;
using StatusCodeValue = uint32_t;

// Code types (low byte of the type) and error severities (top bits of the type).
inline constexpr StatusCodeType EFI_STATUS_CODE_TYPE_MASK = 0x000000FF;
inline constexpr StatusCodeType EFI_PROGRESS_CODE = 0x00000001;
inline constexpr StatusCodeType EFI_ERROR_CODE = 0x00000002;
inline constexpr StatusCodeType EFI_DEBUG_CODE = 0x00000003;
inline constexpr StatusCodeType EFI_ERROR_MINOR = 0x40000000;
inline constexpr StatusCodeType EFI_ERROR_MAJOR = 0x80000000;

// Value = class (bits 31:24) | subclass (23:16) | operation (15:0).
inline constexpr StatusCodeValue EFI_PERIPHERAL = 0x01000000;
inline constexpr StatusCodeValue EFI_PERIPHERAL_TPM = EFI_PERIPHERAL | 0x000D0000;
inline constexpr StatusCodeValue EFI_P_EC_INTERFACE_ERROR = 0x00000005;

// The one status code of a TPM failure, reported with instance 0, caller ModuleIdGuid and no data.
inline constexpr StatusCodeType TpmFailureCodeType = EFI_ERROR_CODE | EFI_ERROR_MINOR;
inline constexpr StatusCodeValue TpmFailureCodeValue =
    EFI_PERIPHERAL_TPM | EFI_P_EC_INTERFACE_ERROR;
inline constexpr uint32_t TpmFailureCodeInstance = 0;

static_assert(TpmFailureCodeType == 0x40000002);
static_assert(TpmFailureCodeValue == 0x010D0005);

// EFI_STATUS_CODE_DATA: header of a status code's extended data.
struct EFI_STATUS_CODE_DATA {
  uint16_t HeaderSize;
  uint16_t Size;
  Guid Type;
};

static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);
static_assert(offsetof(EFI_STATUS_CODE_DATA, Type) == 4);

} // namespace pi
