#pragma once

// The members of the services table: each service a module may call runs on the foundation its
// services pointer names (or, without one, on the active foundation); every other member is a
// trap that has the platform name it.

#include "foundation/pei_foundation.h"

namespace foundation {

struct ServiceEntries {
  static void Fill(pi::EFI_PEI_SERVICES& table);

  static Foundation& Active() { return *Foundation::active_; }
  static Foundation& Of(const pi::EFI_PEI_SERVICES** services) {
    return Foundation::From(services);
  }
  static Platform& PlatformOf(Foundation& foundation) { return foundation.platform_; }
};

} // namespace foundation
