#pragma once

// The PEI Foundation core that the QEMU platform ROM and the simulator share: the services table
// a module receives, over the PPI database and the HOB list, with PI's rules and argument checks.
// A platform supplies its own answers and reports through Platform, the PPI database of the
// capacity it chooses, and the memory of the HOB list. Freestanding: no heap, no exceptions.
//
// Services that take no services pointer (RegisterForShadow, ResetSystem2) and the traps of the
// members no PEIM may call reach the foundation that was constructed last and is still alive.

#include "foundation/hob_builder.h"
#include "foundation/platform.h"
#include "foundation/ppi_database.h"
#include "pi/pei_services.h"

namespace foundation {

class Foundation {
public:
  // Builds the services table and the HOB list at the start of [hobMemory, hobMemory +
  // hobMemorySize).
  Foundation(Platform& platform, PpiDatabase& ppis, void* hobMemory, uint32_t hobMemorySize,
             pi::BootMode mode, HobOptions options = {});
  ~Foundation();
  Foundation(const Foundation&) = delete;
  Foundation& operator=(const Foundation&) = delete;

  // The EFI_PEI_SERVICES** a module receives.
  const pi::EFI_PEI_SERVICES** Services() const {
    return const_cast<const pi::EFI_PEI_SERVICES**>(&pointer_.Table);
  }
  PpiDatabase& Ppis() { return ppis_; }
  const PpiDatabase& Ppis() const { return ppis_; }
  HobBuilder& Hobs() { return hobs_; }
  const HobBuilder& Hobs() const { return hobs_; }

private:
  friend struct ServiceEntries;

  // What the services pointer points at: the table's address, followed by the foundation it
  // belongs to.
  struct ServicesPointer {
    const pi::EFI_PEI_SERVICES* Table;
    Foundation* Self;
  };

  static Foundation& From(const pi::EFI_PEI_SERVICES** services) {
    return *reinterpret_cast<const ServicesPointer*>(services)->Self;
  }

  Platform& platform_;
  PpiDatabase& ppis_;
  HobBuilder hobs_;
  pi::EFI_PEI_SERVICES table_;
  ServicesPointer pointer_;

  static Foundation* active_;
};

} // namespace foundation
