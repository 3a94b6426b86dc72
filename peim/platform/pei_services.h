// The PEI services table, PPI and notify descriptors and the PEI Foundation services the module
// calls, with the signatures a PI PEI Foundation uses.
#pragma once

#include "peim/base/efi_types.h"

// The notify and service signatures below name this table, while its members are pointers of those
// very types, so it has to be declared before it can be defined.
struct EFI_PEI_SERVICES;

inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
// Lists carry no count, so a walk ends only at a descriptor with this bit. It is combined with the
// kind bit: the last or only PPI of a list has Flags 0x80000010, the last notify callback
// 0x80000020.
inline constexpr UINTN EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

struct EFI_PEI_PPI_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID* Guid;
  const void* Ppi;
};

struct EFI_PEI_NOTIFY_DESCRIPTOR;

// PeiServices has no const here, unlike in PeiServicesPtr. C++ does not convert between the two
// implicitly, so a callback needs a cast to pass its argument on to a service.
typedef EFI_STATUS(EFIAPI* EFI_PEIM_NOTIFY_ENTRY_POINT)(EFI_PEI_SERVICES** PeiServices,
                                                        EFI_PEI_NOTIFY_DESCRIPTOR* Descriptor,
                                                        void* Ppi);

// Flags and Guid sit where EFI_PEI_PPI_DESCRIPTOR has them; the third pointer is a function to
// call instead of an interface, and the kind bit in Flags tells which.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINTN Flags;
  const EFI_GUID* Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};

typedef EFI_STATUS(EFIAPI* EFI_PEIM_ENTRY_POINT2)(EFI_PEI_FILE_HANDLE FileHandle,
                                                  const EFI_PEI_SERVICES** PeiServices);

struct EFI_TABLE_HEADER {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
};
// 8 + 4 * 4 bytes leave no padding, which puts the first service pointer at 0x18.
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// A plain UINT32 instead of an enum fixes the width of the argument on the stack whatever the
// compiler.
typedef UINT32 EFI_RESET_TYPE;
inline constexpr EFI_RESET_TYPE EfiResetCold = 0;

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

using PeiServicesPtr = const EFI_PEI_SERVICES**;

typedef EFI_STATUS(EFIAPI* EFI_PEI_INSTALL_PPI)(PeiServicesPtr PeiServices,
                                                const EFI_PEI_PPI_DESCRIPTOR* PpiList);
// Instance counts from 0 among the PPIs installed under the same Guid.
typedef EFI_STATUS(EFIAPI* EFI_PEI_LOCATE_PPI)(PeiServicesPtr PeiServices, const EFI_GUID* Guid,
                                               UINTN Instance,
                                               EFI_PEI_PPI_DESCRIPTOR** PpiDescriptor,
                                               void** Ppi);
typedef EFI_STATUS(EFIAPI* EFI_PEI_NOTIFY_PPI)(PeiServicesPtr PeiServices,
                                               const EFI_PEI_NOTIFY_DESCRIPTOR* NotifyList);
typedef EFI_STATUS(EFIAPI* EFI_PEI_GET_BOOT_MODE)(PeiServicesPtr PeiServices,
                                                  EFI_BOOT_MODE* BootMode);
typedef EFI_STATUS(EFIAPI* EFI_PEI_GET_HOB_LIST)(PeiServicesPtr PeiServices, void** HobList);
// Length covers the whole HOB with its header and is 16 bits wide, so a larger size would be cut
// off without an error.
typedef EFI_STATUS(EFIAPI* EFI_PEI_CREATE_HOB)(PeiServicesPtr PeiServices, UINT16 Type,
                                               UINT16 Length, void** Hob);
// The table has no service that frees pool, so repeated calls keep using up memory.
typedef EFI_STATUS(EFIAPI* EFI_PEI_ALLOCATE_POOL)(PeiServicesPtr PeiServices, UINTN Size,
                                                  void** Buffer);
typedef EFI_STATUS(EFIAPI* EFI_PEI_REPORT_STATUS_CODE)(PeiServicesPtr PeiServices,
                                                       EFI_STATUS_CODE_TYPE Type,
                                                       EFI_STATUS_CODE_VALUE Value,
                                                       UINT32 Instance, const EFI_GUID* CallerId,
                                                       const void* Data);
// This service and ResetSystem2 take no PeiServices argument, unlike the others typed here.
typedef EFI_STATUS(EFIAPI* EFI_PEI_REGISTER_FOR_SHADOW)(EFI_PEI_FILE_HANDLE FileHandle);
typedef void(EFIAPI* EFI_PEI_RESET2_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                            UINTN DataSize, void* ResetData);

// Members the module never calls keep their slot as an untyped pointer.
struct EFI_PEI_SERVICES {
  // The position of a member is its contract with the PEI Foundation. On IA-32 service n, counted
  // from 0, lies at 0x18 + 4 * n, so adding, removing or reordering a member would make the later
  // calls jump through the wrong slot.
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  void* ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  void* SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  EFI_PEI_CREATE_HOB CreateHob;
  void* FfsFindNextVolume;
  void* FfsFindNextFile;
  void* FfsFindSectionData;
  void* InstallPeiMemory;
  void* AllocatePages;
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  void* CopyMem;
  void* SetMem;
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  void* ResetSystem;
  void* CpuIo;
  void* PciCfg;
  void* FfsFindFileByName;
  void* FfsGetFileInfo;
  void* FfsGetVolumeInfo;
  EFI_PEI_REGISTER_FOR_SHADOW RegisterForShadow;
  void* FindSectionData3;
  void* FfsGetFileInfo2;
  // Service 26: 0x18 + 26 * 4 = 0x80, as asserted below.
  EFI_PEI_RESET2_SYSTEM ResetSystem2;
};

#if defined(MB_IMAGE_BUILD) || defined(__i386__)
// These sizes and offsets hold only with 4-byte pointers and UINTN. In a 64-bit host build a
// descriptor takes 24 bytes, so the checks are limited to the image and i386 builds.
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 12);
static_assert(offsetof(EFI_PEI_SERVICES, InstallPpi) == 0x18);
static_assert(offsetof(EFI_PEI_SERVICES, LocatePpi) == 0x20);
static_assert(offsetof(EFI_PEI_SERVICES, NotifyPpi) == 0x24);
static_assert(offsetof(EFI_PEI_SERVICES, GetBootMode) == 0x28);
static_assert(offsetof(EFI_PEI_SERVICES, GetHobList) == 0x30);
static_assert(offsetof(EFI_PEI_SERVICES, CreateHob) == 0x34);
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePool) == 0x4C);
static_assert(offsetof(EFI_PEI_SERVICES, ReportStatusCode) == 0x58);
static_assert(offsetof(EFI_PEI_SERVICES, RegisterForShadow) == 0x74);
static_assert(offsetof(EFI_PEI_SERVICES, ResetSystem2) == 0x80);
#endif
