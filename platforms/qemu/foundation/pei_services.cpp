#include "platforms/qemu/foundation/pei_services.h"

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/exceptions.h"
#include "platforms/qemu/memory_map.h"

namespace qemu {
namespace {

constinit Foundation foundation{};
constinit pi::EFI_PEI_SERVICES servicesTable{};
constinit const pi::EFI_PEI_SERVICES* servicesTablePointer = nullptr;

Foundation& F() {
  return foundation;
}

pi::Status InstallPpi(const pi::EFI_PEI_SERVICES**, const pi::EFI_PEI_PPI_DESCRIPTOR* list) {
  return F().Ppis.Install(list);
}

pi::Status LocatePpi(const pi::EFI_PEI_SERVICES**, const pi::Guid* guid, pi::Uintn instance,
                     pi::EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi) {
  return F().Ppis.Locate(guid, instance, descriptor, ppi);
}

pi::Status NotifyPpi(const pi::EFI_PEI_SERVICES**, const pi::EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  return F().Ppis.Notify(list);
}

pi::Status GetBootMode(const pi::EFI_PEI_SERVICES**, pi::BootMode* mode) {
  if (mode == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  *mode = F().Hobs.Phit()->BootMode;
  return pi::EFI_SUCCESS;
}

pi::Status GetHobList(const pi::EFI_PEI_SERVICES**, void** list) {
  if (list == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  *list = F().Hobs.Phit();
  return pi::EFI_SUCCESS;
}

pi::Status CreateHob(const pi::EFI_PEI_SERVICES**, uint16_t type, uint16_t length, void** hob) {
  return F().Hobs.Add(type, length, hob);
}

pi::Status AllocatePool(const pi::EFI_PEI_SERVICES**, pi::Uintn size, void** buffer) {
  return F().Hobs.AllocatePool(size, buffer);
}

pi::Status ReportStatusCode(const pi::EFI_PEI_SERVICES**, pi::StatusCodeType type,
                            pi::StatusCodeValue value, uint32_t instance, const pi::Guid* callerId,
                            const pi::EFI_STATUS_CODE_DATA*) {
  console::Text("ReportStatusCode type ");
  console::Hex(type);
  console::Text(" value ");
  console::Hex(value);
  console::Text(" instance ");
  console::Hex(instance);
  if (callerId != nullptr) {
    console::Text(" caller ");
    console::Guid(callerId);
  }
  console::Char('\n');
  Foundation& f = F();
  if (f.StatusCodeCount == Foundation::StatusCodeCapacity) {
    PlatformFailure("too many status codes");
  }
  f.StatusCodes[f.StatusCodeCount++] = {type, value, instance};
  return pi::EFI_SUCCESS;
}

pi::Status RegisterForShadow(pi::EFI_PEI_FILE_HANDLE fileHandle) {
  Foundation& f = F();
  for (uint32_t i = 0; i < f.PeimCount; ++i) {
    ShadowState& peim = f.Peims[i];
    if (peim.FileHandle == fileHandle) {
      if (peim.RunningFromMemory) {
        return pi::EFI_ALREADY_STARTED;
      }
      peim.Registered = true;
      return pi::EFI_SUCCESS;
    }
  }
  return pi::EFI_NOT_FOUND;
}

void ResetSystem2(pi::ResetType type, pi::Status status, pi::Uintn dataSize, void* data) {
  console::Text("ResetSystem2 type ");
  console::Hex(type);
  console::Text(" status ");
  console::Hex(status);
  console::Text(" data size ");
  console::Dec(dataSize);
  console::Char('\n');
  // A type out of range or data that is not there is a caller passing its arguments wrongly.
  if (type > pi::EfiResetPlatformSpecific) {
    PlatformFailure("ResetSystem2 with an unknown reset type");
  }
  if (dataSize != 0 && data == nullptr) {
    PlatformFailure("ResetSystem2 with a data size but no data");
  }
  PlatformReset(type);
}

// A member the module must never call: it names its offset and ends the run.
template <uint32_t Offset> pi::Status UnusedService() {
  console::Text("qemurom: error PEI service at offset ");
  console::Hex(Offset);
  console::Text(" is not provided\n");
  ExitQemu(ExitCode::PlatformError);
}

template <uint32_t Index> void* Unused() {
  return reinterpret_cast<void*>(&UnusedService<pi::PeiServiceOffset(Index)>);
}

} // namespace

void StartFoundation(pi::BootMode bootMode) {
  pi::EFI_PEI_SERVICES& t = servicesTable;
  t.Hdr.Signature = pi::PEI_SERVICES_SIGNATURE;
  t.Hdr.Revision = (1u << 16) | 80u; // PI 1.8
  t.Hdr.HeaderSize = sizeof(pi::EFI_PEI_SERVICES);
  t.InstallPpi = InstallPpi;
  t.ReInstallPpi = Unused<1>();
  t.LocatePpi = LocatePpi;
  t.NotifyPpi = NotifyPpi;
  t.GetBootMode = GetBootMode;
  t.SetBootMode = Unused<5>();
  t.GetHobList = GetHobList;
  t.CreateHob = CreateHob;
  t.FfsFindNextVolume = Unused<8>();
  t.FfsFindNextFile = Unused<9>();
  t.FfsFindSectionData = Unused<10>();
  t.InstallPeiMemory = Unused<11>();
  t.AllocatePages = Unused<12>();
  t.AllocatePool = AllocatePool;
  t.CopyMem = Unused<14>();
  t.SetMem = Unused<15>();
  t.ReportStatusCode = ReportStatusCode;
  t.ResetSystem = Unused<17>();
  t.CpuIo = Unused<18>();
  t.PciCfg = Unused<19>();
  t.FfsFindFileByName = Unused<20>();
  t.FfsGetFileInfo = Unused<21>();
  t.FfsGetVolumeInfo = Unused<22>();
  t.RegisterForShadow = RegisterForShadow;
  t.FindSectionData3 = Unused<24>();
  t.FfsGetFileInfo2 = Unused<25>();
  t.ResetSystem2 = ResetSystem2;
  servicesTablePointer = &servicesTable;
  foundation.Hobs.Create(TemporaryRamBase, TemporaryRamSize, bootMode);
  PublishServicesPointer(&servicesTablePointer);
}

Foundation& TheFoundation() {
  return foundation;
}

const pi::EFI_PEI_SERVICES** ServicesPointer() {
  return &servicesTablePointer;
}

} // namespace qemu
