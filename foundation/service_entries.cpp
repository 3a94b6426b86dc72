/*
 * Fills the services table and holds the functions behind it. A call finds its foundation through
 * the services pointer, or takes the active one when the service has no such argument, reports
 * itself to the platform, and is then answered by the PPI database, the HOB list or the platform.
 * Members that are not offered point to traps that hand their own name to the platform and do not
 * return. The functions keep no state of their own, and a foundation must be alive whenever one is
 * called.
 */
#include "foundation/service_entries.h"

#include "foundation/efiapi.h"

namespace foundation {
namespace {

using Services = const pi::EFI_PEI_SERVICES**;

// Every member of EFI_PEI_SERVICES in table order, for the traps.
constexpr const char* MemberNames[] = {"InstallPpi",
                                       "ReInstallPpi",
                                       "LocatePpi",
                                       "NotifyPpi",
                                       "GetBootMode",
                                       "SetBootMode",
                                       "GetHobList",
                                       "CreateHob",
                                       "FfsFindNextVolume",
                                       "FfsFindNextFile",
                                       "FfsFindSectionData",
                                       "InstallPeiMemory",
                                       "AllocatePages",
                                       "AllocatePool",
                                       "CopyMem",
                                       "SetMem",
                                       "ReportStatusCode",
                                       "ResetSystem",
                                       "CpuIo",
                                       "PciCfg",
                                       "FfsFindFileByName",
                                       "FfsGetFileInfo",
                                       "FfsGetVolumeInfo",
                                       "RegisterForShadow",
                                       "FindSectionData3",
                                       "FfsGetFileInfo2",
                                       "ResetSystem2"};

// Each member behind the header is one pointer wide, so the 27 names must match the table's size;
// a member added without a name stops the build. Only the count is checked, not the order.
static_assert(sizeof(MemberNames) / sizeof(MemberNames[0]) ==
              (sizeof(pi::EFI_PEI_SERVICES) - sizeof(pi::EFI_TABLE_HEADER)) / sizeof(void*));

// The platform of the foundation services names, told that service runs.
Platform& Calling(Services services, Service service) {
  // services must be the pointer Foundation::Services() gave out, because Of reads the
  // foundation's address stored right behind the table pointer; a copy of the table pointer alone
  // would not lead there.
  Platform& platform = ServiceEntries::PlatformOf(ServiceEntries::Of(services));
  // Reported before the service checks its arguments, so the platform hears of refused calls too.
  platform.ServiceCalled(service);
  return platform;
}

pi::Status FOUNDATION_EFIAPI InstallPpi(Services services, const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  Calling(services, Service::InstallPpi);
  // Callbacks run inside Install and may call the table again; those nested calls are reported
  // after this one and before it returns.
  return ServiceEntries::Of(services).Ppis().Install(list);
}

pi::Status FOUNDATION_EFIAPI LocatePpi(Services services, const pi::Guid* guid, pi::Uintn instance,
                                       pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) {
  Calling(services, Service::LocatePpi);
  return ServiceEntries::Of(services).Ppis().Locate(guid, instance, descriptor, ppi);
}

pi::Status FOUNDATION_EFIAPI NotifyPpi(Services services,
                                       const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  Calling(services, Service::NotifyPpi);
  return ServiceEntries::Of(services).Ppis().Notify(list);
}

pi::Status FOUNDATION_EFIAPI GetBootMode(Services services, pi::BootMode* mode) {
  Calling(services, Service::GetBootMode);
  if (mode == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  *mode = ServiceEntries::Of(services).Hobs().Phit()->BootMode;
  return pi::EFI_SUCCESS;
}

// Hands out the PHIT's current address, which holds only until HobBuilder::MoveTo moves the list.
pi::Status FOUNDATION_EFIAPI GetHobList(Services services, void** list) {
  Calling(services, Service::GetHobList);
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  *list = ServiceEntries::Of(services).Hobs().Phit();
  return pi::EFI_SUCCESS;
}

pi::Status FOUNDATION_EFIAPI CreateHob(Services services, uint16_t type, uint16_t length,
                                       void** hob) {
  // Goes through the platform, whose default passes it on to HobBuilder::Create; a platform that
  // overrides it receives the arguments unchecked, a null hob included.
  return Calling(services, Service::CreateHob)
      .CreateHob(ServiceEntries::Of(services).Hobs(), type, length, hob);
}

pi::Status FOUNDATION_EFIAPI AllocatePool(Services services, pi::Uintn size, void** buffer) {
  return Calling(services, Service::AllocatePool)
      .AllocatePool(ServiceEntries::Of(services).Hobs(), size, buffer);
}

pi::Status FOUNDATION_EFIAPI ReportStatusCode(Services services, pi::StatusCodeType type,
                                              pi::StatusCodeValue value, uint32_t instance,
                                              const pi::Guid* callerId,
                                              const pi::EFI_STATUS_CODE_DATA* data) {
  return Calling(services, Service::ReportStatusCode)
      .ReportStatusCode(type, value, instance, callerId, data);
}

pi::Status FOUNDATION_EFIAPI RegisterForShadow(pi::EFI_PEI_FILE_HANDLE fileHandle) {
  // No services pointer comes in, so the call lands on the active foundation, whichever table it
  // came through.
  Platform& platform = ServiceEntries::PlatformOf(ServiceEntries::Active());
  platform.ServiceCalled(Service::RegisterForShadow);
  return platform.RegisterForShadow(fileHandle);
}

void FOUNDATION_EFIAPI ResetSystem2(pi::ResetType type, pi::Status status, pi::Uintn dataSize,
                                    void* data) {
  Platform& platform = ServiceEntries::PlatformOf(ServiceEntries::Active());
  platform.ServiceCalled(Service::ResetSystem2);
  // A type out of range or data that is not there is a caller passing its arguments wrongly.
  if (type > pi::EfiResetPlatformSpecific) {
    platform.InvalidReset("with an unknown reset type");
  }
  // Null data with a dataSize of 0 is a reset without data and passes. InvalidReset does not
  // return, so Reset sees only checked arguments.
  if (dataSize != 0 && data == nullptr) {
    platform.InvalidReset("with a data size but no data");
  }
  platform.Reset(type, status, dataSize, data);
}

// The member at index, which no PEIM may call here: whatever its arguments, it names itself.
template <size_t Index> void FOUNDATION_EFIAPI Trap() {
  // Each index makes a function of its own, so the trap knows its name without reading an
  // argument: the one for index 5 reports SetBootMode.
  ServiceEntries::PlatformOf(ServiceEntries::Active()).UnprovidedService(MemberNames[Index]);
}

template <size_t Index> void* TrapAt() {
  return reinterpret_cast<void*>(&Trap<Index>);
}

} // namespace

void ServiceEntries::Fill(pi::EFI_PEI_SERVICES& t) {
  t.Hdr.Signature = pi::PEI_SERVICES_SIGNATURE;
  t.Hdr.Revision = pi::PEI_SERVICES_REVISION;
  // Covers the whole table, not just the header.
  t.Hdr.HeaderSize = sizeof(pi::EFI_PEI_SERVICES);
  t.InstallPpi = InstallPpi;
  // The index must be the member's position in MemberNames, counted from 0 with the real services
  // included: InstallPpi is 0, so ReInstallPpi is 1. Another index in range would compile and
  // report the wrong name.
  t.ReInstallPpi = TrapAt<1>();
  t.LocatePpi = LocatePpi;
  t.NotifyPpi = NotifyPpi;
  t.GetBootMode = GetBootMode;
  t.SetBootMode = TrapAt<5>();
  t.GetHobList = GetHobList;
  t.CreateHob = CreateHob;
  t.FfsFindNextVolume = TrapAt<8>();
  t.FfsFindNextFile = TrapAt<9>();
  t.FfsFindSectionData = TrapAt<10>();
  t.InstallPeiMemory = TrapAt<11>();
  t.AllocatePages = TrapAt<12>();
  t.AllocatePool = AllocatePool;
  t.CopyMem = TrapAt<14>();
  t.SetMem = TrapAt<15>();
  t.ReportStatusCode = ReportStatusCode;
  t.ResetSystem = TrapAt<17>();
  t.CpuIo = TrapAt<18>();
  t.PciCfg = TrapAt<19>();
  t.FfsFindFileByName = TrapAt<20>();
  t.FfsGetFileInfo = TrapAt<21>();
  t.FfsGetVolumeInfo = TrapAt<22>();
  t.RegisterForShadow = RegisterForShadow;
  t.FindSectionData3 = TrapAt<24>();
  t.FfsGetFileInfo2 = TrapAt<25>();
  t.ResetSystem2 = ResetSystem2;
}

} // namespace foundation
