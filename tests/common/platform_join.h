// Where a test hands the module's values to the simulated platform or back: the two sides spell
// the same bytes in types of their own.
#pragma once

#include <cstring>

#include "peim/base/efi_types.h"
#include "peim/platform/pei_services.h"
#include "pi/base.h"
#include "pi/pei_services.h"

inline pi::Guid PlatformGuid(const EFI_GUID& guid) {
  pi::Guid platform;
  std::memcpy(&platform, &guid, sizeof(platform));
  return platform;
}

// The services table the platform built, as the module's entry point receives it.
inline const EFI_PEI_SERVICES** ModuleServices(const pi::EFI_PEI_SERVICES** services) {
  return reinterpret_cast<const EFI_PEI_SERVICES**>(services);
}
