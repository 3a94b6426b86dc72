/*
 * Joins a platform, a PPI database and a HOB list behind one services table and makes the newest
 * foundation the active one.
 */
#include "foundation/pei_foundation.h"

#include "foundation/service_entries.h"

namespace foundation {

Foundation* Foundation::active_ = nullptr;

Foundation::Foundation(Platform& platform, PpiDatabase& ppis, void* hobMemory,
                       uint32_t hobMemorySize, pi::BootMode mode, HobOptions options)
    : platform_(platform), ppis_(ppis),
      hobs_(hobMemory, hobMemorySize, mode, options), table_{}, pointer_{&table_, this} {
  ServiceEntries::Fill(table_);
  ppis_.Serve(Services(), platform_);
  active_ = this;
}

Foundation::~Foundation() {
  // A foundation constructed later keeps its place when this one goes.
  if (active_ == this) {
    active_ = nullptr;
  }
}

} // namespace foundation
