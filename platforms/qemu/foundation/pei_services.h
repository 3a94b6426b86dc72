#pragma once

// The PEI Foundation of this platform: the services table whose pointer a PEIM finds below the
// IDT base, the HOB list, the PPI database, the boot mode, the status codes reported, and the
// shadow registrations of the dispatched PEIMs.

#include "pi/pei_services.h"
#include "platforms/qemu/foundation/hob_list.h"
#include "platforms/qemu/foundation/ppi_database.h"

namespace qemu {

struct ReportedStatusCode {
  uint32_t Type;
  uint32_t Value;
  uint32_t Instance;
};

// A PEIM the dispatcher knows, by its file handle: shadow registration and where it runs.
struct ShadowState {
  pi::EFI_PEI_FILE_HANDLE FileHandle;
  bool Registered;
  bool RunningFromMemory;
};

struct Foundation {
  HobList Hobs;
  PpiDatabase Ppis;
  static constexpr uint32_t StatusCodeCapacity = 32;
  ReportedStatusCode StatusCodes[StatusCodeCapacity];
  uint32_t StatusCodeCount;
  static constexpr uint32_t PeimCapacity = 8;
  ShadowState Peims[PeimCapacity];
  uint32_t PeimCount;
};

// Builds the services table and the HOB list in temporary RAM, and publishes the services
// pointer below the IDT base.
void StartFoundation(pi::BootMode bootMode);
Foundation& TheFoundation();
const pi::EFI_PEI_SERVICES** ServicesPointer();

// Called by ResetSystem2 after it checked its arguments: a cold or platform-specific reset, a
// warm reset, or a shutdown; does not return.
[[noreturn]] void PlatformReset(pi::ResetType type);

} // namespace qemu
