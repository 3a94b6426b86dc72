#pragma once

// The HOB list as the PEI Foundation builds it in the memory a platform gives it: the PHIT first,
// describing that memory, the end-of-list HOB last, new HOBs between them, pool handed out as
// memory-pool HOBs. The free memory lies between the end of the list and the top of the memory.
// The list can move to other memory once, when permanent memory is there.

#include "pi/hob.h"

namespace foundation {

struct HobOptions {
  // Build every HOB's length rounded up to a multiple of 8, as a PEI Foundation may.
  bool RoundLengths = true;
  // The byte every new HOB's body is filled with before its header is written.
  uint8_t Fill = 0;
};

// The byte the memory a list moved out of is filled with, so that a pointer kept into the old list
// reads garbage.
inline constexpr uint8_t MovedHobPoison = 0xAF;

class HobBuilder {
public:
  // Builds the PHIT and the end-of-list HOB at the start of [base, base + size).
  HobBuilder(void* base, uint32_t size, pi::BootMode mode, HobOptions options);

  // CreateHob: a HOB of type with length bytes (rounded up when the options say so), its generic
  // header filled in and its body filled; EFI_INVALID_PARAMETER for a null hob, a length shorter
  // than a header or one that cannot be rounded within 16 bits, EFI_OUT_OF_RESOURCES when the
  // free memory cannot hold it. A refused call leaves the list as it was.
  pi::Status Create(uint16_t type, uint16_t length, void** hob);
  // AllocatePool: size bytes in a memory-pool HOB, filled as a HOB's body is.
  pi::Status AllocatePool(pi::Uintn size, void** buffer);
  // Room for length bytes at the end of the list, before the end-of-list HOB, which moves behind
  // them; the bytes are left as they are. Null when the free memory cannot hold them.
  void* Append(uint32_t length);

  // Copies the list to [base, base + size), points the PHIT at the new memory and fills the old
  // memory with MovedHobPoison.
  void MoveTo(void* base, uint32_t size);

  void SetBootMode(pi::BootMode mode) { phit_->BootMode = mode; }
  pi::EFI_HOB_HANDOFF_INFO_TABLE* Phit() const { return phit_; }
  // Bytes from the PHIT to the end of the end-of-list HOB.
  uint32_t Length() const;

private:
  pi::EFI_HOB_HANDOFF_INFO_TABLE* phit_;
  HobOptions options_;
};

} // namespace foundation
