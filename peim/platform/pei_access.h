// Access to the PEI Foundation: the services table found through the IDT, HOB walks and
// creation, pool, status codes and the platform reset.
#pragma once

#include "peim/platform/hob.h"
#include "peim/platform/pei_services.h"

// {A0C98B77-CBA5-4BB8-993B-4AF6CE33ECE4}: the identity of this module.
inline constexpr EFI_GUID ModuleIdGuid = {
    0xA0C98B77, 0xCBA5, 0x4BB8, {0x99, 0x3B, 0x4A, 0xF6, 0xCE, 0x33, 0xEC, 0xE4}};

// The services pointer sits in the pointer-sized slot immediately below the IDT base.
PeiServicesPtr LocatePeiServices();

EFI_STATUS PeiInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list);
// Instance 0, no descriptor out.
EFI_STATUS PeiLocatePpi(const EFI_GUID& guid, void** ppi);
EFI_STATUS PeiNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* list);
EFI_BOOT_MODE PeiGetBootMode();
// Returns null when the pool is exhausted.
void* PeiAllocatePool(UINTN size);

// The first GUID HOB named guid, or null at the end of the list.
EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID& guid);
// The same walk, begun at hob; hob itself is examined first.
EFI_HOB_GUID_TYPE* FindNextGuidHob(const EFI_GUID& guid, const void* hob);
// The HOB that follows hob in the list.
const void* NextHob(const void* hob);
// Data part (n bytes, not cleared) of a new GUID HOB, or null. A length that cannot be expressed
// in a HOB is refused.
void* AddGuidHob(const EFI_GUID& guid, UINT32 length);
// n zeroed bytes of pool, or null (nothing written then).
void* AllocateClearedPool(UINTN size);
// The status code of a TPM interface error.
void ReportTpmError();
[[noreturn]] void ResetPlatformCold();

inline constexpr EFI_STATUS_CODE_TYPE kTpmErrorCodeType = 0x40000002;   // error code, minor
inline constexpr EFI_STATUS_CODE_VALUE kTpmErrorCodeValue = 0x010D0005; // TPM, interface error
