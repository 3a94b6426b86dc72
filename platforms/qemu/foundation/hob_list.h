#pragma once

// The HOB list as the PEI Foundation keeps it: PHIT first, the end-of-list HOB last, HOBs on
// 8-byte boundaries with their lengths rounded up to 8, pool memory handed out as memory-pool
// HOBs. The free memory of the PHIT range lies between the end of the list and its top.

#include "pi/hob.h"

namespace qemu {

class HobList {
public:
  // Builds PHIT and the end HOB at the start of [base, base + size).
  void Create(uintptr_t base, uint32_t size, pi::BootMode bootMode);

  // A HOB of type with at least length bytes (rounded up to 8), its generic header filled in and
  // its body zeroed; EFI_INVALID_PARAMETER for a length below the header or one that cannot be
  // rounded within 16 bits, EFI_OUT_OF_RESOURCES when the range is full.
  pi::Status Add(uint16_t type, uint16_t length, void** hob);
  // size bytes in a memory-pool HOB.
  pi::Status AllocatePool(uint32_t size, void** buffer);

  // Copies the list to [base, base + size), points PHIT at the new range and fills the old range
  // with a poison pattern, so that a pointer kept into the old list reads garbage.
  void MoveTo(uintptr_t base, uint32_t size);

  pi::EFI_HOB_HANDOFF_INFO_TABLE* Phit() const { return phit_; }
  // Bytes from PHIT to the end of the end-of-list HOB.
  uint32_t Length() const;

private:
  pi::EFI_HOB_HANDOFF_INFO_TABLE* phit_ = nullptr;
};

inline constexpr uint8_t HobPoison = 0xAF;

} // namespace qemu
