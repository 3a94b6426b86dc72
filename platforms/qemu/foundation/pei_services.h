#pragma once

// The PEI Foundation of this platform: the Foundation core with the ROM's capacities, over the
// HOB list in temporary RAM, and the ROM's own part of it: the status codes reported (printed on
// the debug console), the shadow registrations of the dispatched PEIMs, the reset, and the console
// report of a PEIM that misuses the services.

#include "foundation/pei_foundation.h"
#include "foundation/vector.h"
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

class Foundation final : public foundation::Platform {
public:
  // The foundation with its HOB list at the start of [hobMemory, hobMemory + hobMemorySize).
  Foundation(uintptr_t hobMemory, uint32_t hobMemorySize, pi::BootMode mode);

  PpiDatabase Ppis;
  foundation::Foundation Core;
  static constexpr uint32_t StatusCodeCapacity = 32;
  foundation::Vector<ReportedStatusCode, StatusCodeCapacity> StatusCodes;
  static constexpr uint32_t PeimCapacity = 8;
  ShadowState Peims[PeimCapacity]{};
  uint32_t PeimCount = 0;

private:
  pi::Status ReportStatusCode(pi::StatusCodeType type, pi::StatusCodeValue value, uint32_t instance,
                              const pi::Guid* callerId,
                              const pi::EFI_STATUS_CODE_DATA* data) override;
  pi::Status RegisterForShadow(pi::EFI_PEI_FILE_HANDLE fileHandle) override;
  [[noreturn]] void Reset(pi::ResetType type, pi::Status status, pi::Uintn dataSize,
                          void* data) override;
  [[noreturn]] void UnprovidedService(const char* service) override;
  [[noreturn]] void InvalidReset(const char* problem) override;
};

// Builds the foundation with its HOB list in temporary RAM and publishes the services pointer
// below the IDT base.
void StartFoundation(pi::BootMode bootMode);
Foundation& TheFoundation();
const pi::EFI_PEI_SERVICES** ServicesPointer();

// Called by ResetSystem2 after the core checked its arguments: a cold or platform-specific reset,
// a warm reset, or a shutdown; does not return.
[[noreturn]] void PlatformReset(pi::ResetType type);

} // namespace qemu
