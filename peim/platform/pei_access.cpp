/*
 * Wraps the PEI services in plain functions for the rest of the module. The wrappers fetch the
 * services pointer through the IDT register on every call and call through its table; pool and HOB
 * requests turn an error into null. HOB searches step through the list by each HOB's stated
 * length, and their results point into the live list.
 */
#include "peim/platform/pei_access.h"

#include "peim/arch/hw.h"
#include "peim/support/guid.h"
#include "peim/support/memory.h"

PeiServicesPtr LocatePeiServices() {
  const IdtrImage idtr = ReadIdtr();
  // With 4-byte pointers and an IDT base of 0x1000, the pointer is read from 0xFFC.
  return *reinterpret_cast<PeiServicesPtr*>(idtr.Base - sizeof(void*));
}

EFI_STATUS PeiInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list) {
  const PeiServicesPtr services = LocatePeiServices();
  // The located pointer serves twice: it is dereferenced to reach the table, and it is the first
  // argument the service expects.
  return (*services)->InstallPpi(services, list);
}

EFI_STATUS PeiLocatePpi(const EFI_GUID& guid, void** ppi) {
  const PeiServicesPtr services = LocatePeiServices();
  return (*services)->LocatePpi(services, &guid, 0, nullptr, ppi);
}

EFI_STATUS PeiNotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* list) {
  const PeiServicesPtr services = LocatePeiServices();
  return (*services)->NotifyPpi(services, list);
}

EFI_BOOT_MODE PeiGetBootMode() {
  const PeiServicesPtr services = LocatePeiServices();
  // This value is what the caller gets if the service writes no mode.
  EFI_BOOT_MODE mode = BOOT_WITH_FULL_CONFIGURATION;
  (*services)->GetBootMode(services, &mode);
  return mode;
}

void* PeiAllocatePool(UINTN size) {
  const PeiServicesPtr services = LocatePeiServices();
  void* buffer = nullptr;
  if (EFI_ERROR((*services)->AllocatePool(services, size, &buffer))) {
    return nullptr;
  }
  return buffer;
}

const void* NextHob(const void* hob) {
  const auto* header = static_cast<const EFI_HOB_GENERIC_HEADER*>(hob);
  // HobLength includes the header, so adding it to the HOB's start gives the next header.
  return static_cast<const UINT8*>(hob) + header->HobLength;
}

EFI_HOB_GUID_TYPE* FindNextGuidHob(const EFI_GUID& guid, const void* hob) {
  for (const void* at = hob; at != nullptr; at = NextHob(at)) {
    const auto* header = static_cast<const EFI_HOB_GENERIC_HEADER*>(at);
    // A HOB shorter than its own header would never advance the walk: treat it as the end.
    if (header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST ||
        header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return nullptr;
    }
    // A GUID HOB shorter than its 24-byte header holds no whole name: it is passed over, as its
    // name would be read from the HOB that follows.
    if (header->HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        header->HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      // Constness is dropped because callers change HOB data in place, as InitHashRegistry does
      // with its records.
      auto* guidHob = static_cast<EFI_HOB_GUID_TYPE*>(const_cast<void*>(at));
      if (GuidEquals(guidHob->Name, guid)) {
        return guidHob;
      }
    }
  }
  return nullptr;
}

EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID& guid) {
  const PeiServicesPtr services = LocatePeiServices();
  // If the service leaves this null, the walk ends at once and the HOB counts as not found.
  void* list = nullptr;
  (*services)->GetHobList(services, &list);
  return FindNextGuidHob(guid, list);
}

void* AddGuidHob(const EFI_GUID& guid, UINT32 length) {
  if (length > kMaxGuidHobDataLength) {
    return nullptr;
  }
  const PeiServicesPtr services = LocatePeiServices();
  void* hob = nullptr;
  // The length check above keeps this cast exact: 65511 + 24 = 65535 still fits 16 bits, while one
  // byte more would become 0.
  const auto hobLength = static_cast<UINT16>(length + sizeof(EFI_HOB_GUID_TYPE));
  if (EFI_ERROR((*services)->CreateHob(services, EFI_HOB_TYPE_GUID_EXTENSION, hobLength, &hob)) ||
      hob == nullptr) {
    return nullptr;
  }
  auto* guidHob = static_cast<EFI_HOB_GUID_TYPE*>(hob);
  // CreateHob fills in the generic header only; without the name no later search would find this
  // HOB.
  CopyMem(&guidHob->Name, &guid, sizeof(EFI_GUID));
  return GuidHobData(guidHob);
}

void* AllocateClearedPool(UINTN size) {
  void* buffer = PeiAllocatePool(size);
  if (buffer != nullptr && size != 0) {
    ZeroMem(buffer, size);
  }
  return buffer;
}

void ReportTpmError() {
  const PeiServicesPtr services = LocatePeiServices();
  (*services)->ReportStatusCode(services, kTpmErrorCodeType, kTpmErrorCodeValue, 0, &ModuleIdGuid,
                                nullptr);
}

void ResetPlatformCold() {
  const PeiServicesPtr services = LocatePeiServices();
  (*services)->ResetSystem2(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  // The function is declared noreturn, so control must stay here if the reset call comes back.
  for (;;) {
    CpuPause();
  }
}
