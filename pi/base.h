#pragma once

// Basic UEFI PI types shared by every platform-side definition: GUIDs, EFI_STATUS, boot modes and
// the UEFI calling convention of function tables.

#include <stddef.h>
#include <stdint.h>

namespace pi {

// EFI_GUID: 16 bytes, the first three fields little-endian.
struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const Guid&, const Guid&) = default;
};

static_assert(sizeof(Guid) == 16);
static_assert(offsetof(Guid, Data2) == 4);
static_assert(offsetof(Guid, Data3) == 6);
static_assert(offsetof(Guid, Data4) == 8);

// UINTN-sized values of the UEFI interfaces.
using Uintn = uintptr_t;
using Boolean = uint8_t;
using PhysicalAddress = uint64_t;

// EFI_STATUS: a UINTN whose top bit marks an error.
using Status = Uintn;

inline constexpr Status ErrorBit = Status{1} << (sizeof(Status) * 8 - 1);

constexpr bool IsError(Status status) {
  return (status & ErrorBit) != 0;
}

inline constexpr Status EFI_SUCCESS = 0;
inline constexpr Status EFI_INVALID_PARAMETER = ErrorBit | 2;
inline constexpr Status EFI_UNSUPPORTED = ErrorBit | 3;
inline constexpr Status EFI_BUFFER_TOO_SMALL = ErrorBit | 5;
inline constexpr Status EFI_DEVICE_ERROR = ErrorBit | 7;
inline constexpr Status EFI_OUT_OF_RESOURCES = ErrorBit | 9;
inline constexpr Status EFI_NOT_FOUND = ErrorBit | 14;
inline constexpr Status EFI_TIMEOUT = ErrorBit | 18;
inline constexpr Status EFI_NOT_STARTED = ErrorBit | 19;
inline constexpr Status EFI_ALREADY_STARTED = ErrorBit | 20;

// PI error range (top two bits set): a service whose provider is not installed yet, as
// ReportStatusCode answers before a status-code listener exists.
inline constexpr Status EFI_NOT_AVAILABLE_YET = ErrorBit | (ErrorBit >> 2) | 2;

static_assert(sizeof(Status) != 4 || EFI_DEVICE_ERROR == 0x80000007u);
static_assert(sizeof(Status) != 4 || EFI_NOT_AVAILABLE_YET == 0xA0000002u);
static_assert(sizeof(Status) != 8 || EFI_NOT_AVAILABLE_YET == 0xA000000000000002u);

// EFI_BOOT_MODE.
using BootMode = uint32_t;

inline constexpr BootMode BOOT_WITH_FULL_CONFIGURATION = 0x00;
inline constexpr BootMode BOOT_WITH_MINIMAL_CONFIGURATION = 0x01;
inline constexpr BootMode BOOT_ASSUMING_NO_CONFIGURATION_CHANGES = 0x02;
inline constexpr BootMode BOOT_WITH_FULL_CONFIGURATION_PLUS_DIAGNOSTICS = 0x03;
inline constexpr BootMode BOOT_WITH_DEFAULT_SETTINGS = 0x04;
inline constexpr BootMode BOOT_ON_S4_RESUME = 0x05;
inline constexpr BootMode BOOT_ON_S5_RESUME = 0x06;
inline constexpr BootMode BOOT_WITH_MFG_MODE_SETTINGS = 0x07;
inline constexpr BootMode BOOT_ON_S2_RESUME = 0x10;
inline constexpr BootMode BOOT_ON_S3_RESUME = 0x11;
inline constexpr BootMode BOOT_ON_FLASH_UPDATE = 0x12;
inline constexpr BootMode BOOT_IN_RECOVERY_MODE = 0x20;

// Function pointers of UEFI function tables (EFIAPI): cdecl on IA-32, the Microsoft x64
// convention on x86-64. EfiApi<Status(int)> is such a pointer type.
template <typename Signature> struct EfiApiPointer;

#if defined(__x86_64__)
template <typename Result, typename... Arguments> struct EfiApiPointer<Result(Arguments...)> {
  using Type = Result(__attribute__((ms_abi)) *)(Arguments...);
};
#else
template <typename Result, typename... Arguments> struct EfiApiPointer<Result(Arguments...)> {
  using Type = Result (*)(Arguments...);
};
#endif

template <typename Signature> using EfiApi = typename EfiApiPointer<Signature>::Type;

} // namespace pi
