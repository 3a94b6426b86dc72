/*
 * Lays out the binary interface through which a PEIM and the PEI Foundation call each other. The
 * Foundation enters a module with its file handle and a pointer to the services table pointer; the
 * module then calls through typed members of that table, passing the same double pointer back to
 * the services that ask for it. PPIs are published and watched through flag-terminated descriptor
 * lists, and a notify descriptor gives the Foundation the function to call back. No code here
 * dispatches anything: member order and width are the contract, and compile-time checks hold every
 * service to its position.
 */
#pragma once

// The PEI Foundation's services table (EFI_PEI_SERVICES), PPI and notify descriptors, the PEIM
// entry point and the reset types, as UEFI PI defines them.

#include "pi/base.h"
#include "pi/status_code.h"

namespace pi {

// Declared ahead because the notify function's type names both structs, while the notify
// descriptor in turn holds a pointer of that type.
struct EFI_PEI_SERVICES;
struct EFI_PEI_NOTIFY_DESCRIPTOR;

using EFI_PEI_FILE_HANDLE = void*;

// Flags of PPI and notify descriptors; the last descriptor of a list carries TERMINATE_LIST.
inline constexpr Uintn EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
inline constexpr Uintn EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
inline constexpr Uintn EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x00000040;
// Mask of the two notify kinds, 0x20 | 0x40 = 0x60: a nonzero AND with Flags tells a notify
// descriptor from a PPI descriptor, whose type bit is 0x10.
inline constexpr Uintn EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES = 0x00000060;
// Combined with a type bit rather than used alone: the last PPI descriptor of a list carries
// 0x80000010. Lists have no count, so without this bit a walk runs on into whatever memory
// follows.
inline constexpr Uintn EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

// The Foundation records pointers to installed descriptors instead of copying them, so a
// descriptor, its GUID and its interface must outlive the install call; a list built on the stack
// does not.
struct EFI_PEI_PPI_DESCRIPTOR {
  Uintn Flags;
  // The pi:: qualifier is needed because the member has the type's own name and hides it inside
  // the struct.
  const pi::Guid* Guid;
  void* Ppi;
};

using EFI_PEIM_NOTIFY_ENTRY_POINT = EfiApi<Status(
    EFI_PEI_SERVICES** PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR* NotifyDescriptor, void* Ppi)>;

// Same shape as a PPI descriptor, with the callback in the third position where that one holds the
// interface pointer; Flags decides which reading applies.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  Uintn Flags;
  const pi::Guid* Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};

// Flags, GUID pointer and last member are each one pointer wide, so a list is an array with a
// stride of 12 bytes on IA-32 and 24 bytes with 8-byte pointers.
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 3 * sizeof(void*));
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 3 * sizeof(void*));
static_assert(offsetof(EFI_PEI_PPI_DESCRIPTOR, Guid) == sizeof(void*));
static_assert(offsetof(EFI_PEI_PPI_DESCRIPTOR, Ppi) == 2 * sizeof(void*));
static_assert(offsetof(EFI_PEI_NOTIFY_DESCRIPTOR, Notify) == 2 * sizeof(void*));
static_assert(sizeof(void*) != 4 || sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);

using EFI_PEIM_ENTRY_POINT2 =
    EfiApi<Status(EFI_PEI_FILE_HANDLE FileHandle, const EFI_PEI_SERVICES** PeiServices)>;

// EFI_RESET_TYPE.
using ResetType = uint32_t;

// The values are passed by number across the firmware interface, as the first argument of
// ResetSystem2, so they must not be renumbered.
inline constexpr ResetType EfiResetCold = 0;
inline constexpr ResetType EfiResetWarm = 1;
inline constexpr ResetType EfiResetShutdown = 2;
inline constexpr ResetType EfiResetPlatformSpecific = 3;

// The services the measured-boot module calls.
using EFI_PEI_INSTALL_PPI =
    EfiApi<Status(const EFI_PEI_SERVICES** PeiServices, const EFI_PEI_PPI_DESCRIPTOR* PpiList)>;
using EFI_PEI_LOCATE_PPI =
    EfiApi<Status(const EFI_PEI_SERVICES** PeiServices, const pi::Guid* Guid, Uintn Instance,
                  EFI_PEI_PPI_DESCRIPTOR** PpiDescriptor, void** Ppi)>;
using EFI_PEI_NOTIFY_PPI = EfiApi<Status(const EFI_PEI_SERVICES** PeiServices,
                                         const EFI_PEI_NOTIFY_DESCRIPTOR* NotifyList)>;
using EFI_PEI_GET_BOOT_MODE =
    EfiApi<Status(const EFI_PEI_SERVICES** PeiServices, BootMode* BootMode)>;
using EFI_PEI_GET_HOB_LIST = EfiApi<Status(const EFI_PEI_SERVICES** PeiServices, void** HobList)>;
using EFI_PEI_CREATE_HOB = EfiApi<Status(const EFI_PEI_SERVICES** PeiServices, uint16_t Type,
                                         uint16_t Length, void** Hob)>;
using EFI_PEI_ALLOCATE_POOL =
    EfiApi<Status(const EFI_PEI_SERVICES** PeiServices, Uintn Size, void** Buffer)>;
using EFI_PEI_REPORT_STATUS_CODE =
    EfiApi<Status(const EFI_PEI_SERVICES** PeiServices, StatusCodeType Type, StatusCodeValue Value,
                  uint32_t Instance, const pi::Guid* CallerId, const EFI_STATUS_CODE_DATA* Data)>;
using EFI_PEI_REGISTER_FOR_SHADOW = EfiApi<Status(EFI_PEI_FILE_HANDLE FileHandle)>;
using EFI_PEI_RESET2_SYSTEM =
    EfiApi<void(ResetType ResetType, Status ResetStatus, Uintn DataSize, void* ResetData)>;

// A member this platform leaves untyped: a service the module never calls, or (CpuIo, PciCfg) a
// pointer to a PPI.
using UntypedServiceSlot = void*;

// EFI_TABLE_HEADER.
struct EFI_TABLE_HEADER {
  uint64_t Signature;
  // Major version in the upper half, minor in the lower: PEI_SERVICES_REVISION is 0x00010050,
  // where 0x50 is 80 for the ".8" of 1.8.
  uint32_t Revision;
  // Counts the whole table, services included, not just these 24 bytes.
  uint32_t HeaderSize;
  // Computed over HeaderSize bytes with this field taken as zero, so it has to be filled in last,
  // after any change to the table.
  uint32_t CRC32;
  uint32_t Reserved;
};

static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// "PEI SERV" in little-endian byte order.
inline constexpr uint64_t PEI_SERVICES_SIGNATURE = 0x5652455320494550;
// The table's revision: PI 1.8, the major version in the upper 16 bits.
inline constexpr uint32_t PEI_SERVICES_REVISION = (1u << 16) | 80u;

// Members may not be reordered, removed or inserted, since callers reach each one by its offset.
// An untyped slot is as wide as a function pointer and keeps its successors in place; to call such
// a service, give the slot its function type where it stands.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  UntypedServiceSlot ReInstallPpi;
  // Instance counts from zero among the PPIs installed under the same GUID.
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  UntypedServiceSlot SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  // Length is 16 bits and includes the HOB's header, so check a size before narrowing it: 65540
  // would arrive as 4.
  EFI_PEI_CREATE_HOB CreateHob;
  UntypedServiceSlot FfsFindNextVolume;
  UntypedServiceSlot FfsFindNextFile;
  UntypedServiceSlot FfsFindSectionData;
  UntypedServiceSlot InstallPeiMemory;
  UntypedServiceSlot AllocatePages;
  // The table has no matching service to free pool, so a buffer cannot be given back through it.
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  UntypedServiceSlot CopyMem;
  UntypedServiceSlot SetMem;
  EFI_PEI_REPORT_STATUS_CODE ReportStatusCode;
  UntypedServiceSlot ResetSystem;
  UntypedServiceSlot CpuIo;
  UntypedServiceSlot PciCfg;
  UntypedServiceSlot FfsFindFileByName;
  UntypedServiceSlot FfsGetFileInfo;
  UntypedServiceSlot FfsGetVolumeInfo;
  // Unlike most services here, takes the module's file handle alone, without the services pointer.
  EFI_PEI_REGISTER_FOR_SHADOW RegisterForShadow;
  UntypedServiceSlot FindSectionData3;
  UntypedServiceSlot FfsGetFileInfo2;
  // Takes no services pointer and returns no status, and its position is separate from that of the
  // older ResetSystem, which stays in the table.
  EFI_PEI_RESET2_SYSTEM ResetSystem2;
};

// Byte offset of the member at position index after the table header.
constexpr size_t PeiServiceOffset(size_t index) {
  // Holds for both pointer widths because the 24-byte header is a multiple of 4 and 8, leaving no
  // padding before the first service. Index 13 (AllocatePool) gives 24 + 13 * 4 = 76, or 0x4C, on
  // IA-32 and 24 + 13 * 8 = 128 with 8-byte pointers.
  return sizeof(EFI_TABLE_HEADER) + index * sizeof(void*);
}

// One check per member, indices 0 to 26 in declaration order, so an inserted or dropped member
// stops the build at the first service it displaces.
static_assert(offsetof(EFI_PEI_SERVICES, InstallPpi) == PeiServiceOffset(0));
static_assert(offsetof(EFI_PEI_SERVICES, ReInstallPpi) == PeiServiceOffset(1));
static_assert(offsetof(EFI_PEI_SERVICES, LocatePpi) == PeiServiceOffset(2));
static_assert(offsetof(EFI_PEI_SERVICES, NotifyPpi) == PeiServiceOffset(3));
static_assert(offsetof(EFI_PEI_SERVICES, GetBootMode) == PeiServiceOffset(4));
static_assert(offsetof(EFI_PEI_SERVICES, SetBootMode) == PeiServiceOffset(5));
static_assert(offsetof(EFI_PEI_SERVICES, GetHobList) == PeiServiceOffset(6));
static_assert(offsetof(EFI_PEI_SERVICES, CreateHob) == PeiServiceOffset(7));
static_assert(offsetof(EFI_PEI_SERVICES, FfsFindNextVolume) == PeiServiceOffset(8));
static_assert(offsetof(EFI_PEI_SERVICES, FfsFindNextFile) == PeiServiceOffset(9));
static_assert(offsetof(EFI_PEI_SERVICES, FfsFindSectionData) == PeiServiceOffset(10));
static_assert(offsetof(EFI_PEI_SERVICES, InstallPeiMemory) == PeiServiceOffset(11));
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePages) == PeiServiceOffset(12));
static_assert(offsetof(EFI_PEI_SERVICES, AllocatePool) == PeiServiceOffset(13));
static_assert(offsetof(EFI_PEI_SERVICES, CopyMem) == PeiServiceOffset(14));
static_assert(offsetof(EFI_PEI_SERVICES, SetMem) == PeiServiceOffset(15));
static_assert(offsetof(EFI_PEI_SERVICES, ReportStatusCode) == PeiServiceOffset(16));
static_assert(offsetof(EFI_PEI_SERVICES, ResetSystem) == PeiServiceOffset(17));
static_assert(offsetof(EFI_PEI_SERVICES, CpuIo) == PeiServiceOffset(18));
static_assert(offsetof(EFI_PEI_SERVICES, PciCfg) == PeiServiceOffset(19));
static_assert(offsetof(EFI_PEI_SERVICES, FfsFindFileByName) == PeiServiceOffset(20));
static_assert(offsetof(EFI_PEI_SERVICES, FfsGetFileInfo) == PeiServiceOffset(21));
static_assert(offsetof(EFI_PEI_SERVICES, FfsGetVolumeInfo) == PeiServiceOffset(22));
static_assert(offsetof(EFI_PEI_SERVICES, RegisterForShadow) == PeiServiceOffset(23));
static_assert(offsetof(EFI_PEI_SERVICES, FindSectionData3) == PeiServiceOffset(24));
static_assert(offsetof(EFI_PEI_SERVICES, FfsGetFileInfo2) == PeiServiceOffset(25));
static_assert(offsetof(EFI_PEI_SERVICES, ResetSystem2) == PeiServiceOffset(26));

// The IA-32 offsets the module calls through.
static_assert(sizeof(void*) != 4 || (offsetof(EFI_PEI_SERVICES, InstallPpi) == 0x18 &&
                                     offsetof(EFI_PEI_SERVICES, LocatePpi) == 0x20 &&
                                     offsetof(EFI_PEI_SERVICES, NotifyPpi) == 0x24 &&
                                     offsetof(EFI_PEI_SERVICES, GetBootMode) == 0x28 &&
                                     offsetof(EFI_PEI_SERVICES, GetHobList) == 0x30 &&
                                     offsetof(EFI_PEI_SERVICES, CreateHob) == 0x34 &&
                                     offsetof(EFI_PEI_SERVICES, AllocatePool) == 0x4C &&
                                     offsetof(EFI_PEI_SERVICES, ReportStatusCode) == 0x58 &&
                                     offsetof(EFI_PEI_SERVICES, RegisterForShadow) == 0x74 &&
                                     offsetof(EFI_PEI_SERVICES, ResetSystem2) == 0x80));

} // namespace pi
