/*
 * Lays out a list of hand-off blocks in a memory range given by the caller and grows it upwards.
 * Create has to run first, because the other methods work through the PHIT pointer it sets. Add
 * puts a new HOB where the end marker stood and writes a fresh marker behind it; AllocatePool is
 * an Add whose body is handed out as memory. Nothing is freed singly, and MoveTo relocates the
 * whole list.
 */
#include "platforms/qemu/foundation/hob_list.h"

#include "platforms/qemu/memory_helpers.h"

namespace qemu {
namespace {

constexpr uint32_t EndHobLength = sizeof(pi::EFI_HOB_GENERIC_HEADER);

void WriteEndHob(uintptr_t at) {
  auto* end = reinterpret_cast<pi::EFI_HOB_GENERIC_HEADER*>(at);
  end->HobType = pi::EFI_HOB_TYPE_END_OF_HOB_LIST;
  end->HobLength = EndHobLength;
  end->Reserved = 0;
}

} // namespace

void HobList::Create(uintptr_t base, uint32_t size, pi::BootMode bootMode) {
  phit_ = reinterpret_cast<pi::EFI_HOB_HANDOFF_INFO_TABLE*>(base);
  memset(phit_, 0, sizeof(*phit_));
  phit_->Header.HobType = pi::EFI_HOB_TYPE_HANDOFF;
  phit_->Header.HobLength = sizeof(*phit_);
  phit_->Version = pi::EFI_HOB_HANDOFF_TABLE_VERSION;
  phit_->BootMode = bootMode;
  phit_->EfiMemoryBottom = base;
  phit_->EfiMemoryTop = base + size;
  phit_->EfiFreeMemoryTop = base + size;
  phit_->EfiEndOfHobList = base + sizeof(*phit_);
  phit_->EfiFreeMemoryBottom = phit_->EfiEndOfHobList + EndHobLength;
  WriteEndHob(static_cast<uintptr_t>(phit_->EfiEndOfHobList));
}

pi::Status HobList::Add(uint16_t type, uint16_t length, void** hob) {
  // With 8-byte alignment the largest accepted length is 0xFFF8: 0xFFF9 would round up to 0x10000,
  // which the 16-bit HobLength cannot hold.
  if (hob == nullptr || length < sizeof(pi::EFI_HOB_GENERIC_HEADER) ||
      length > 0x10000 - pi::HobAlignment) {
    return pi::EFI_INVALID_PARAMETER;
  }
  // A length of 25 becomes 32, while 24 stays 24.
  uint32_t rounded = (length + pi::HobAlignment - 1u) & ~(pi::HobAlignment - 1u);
  auto at = static_cast<uintptr_t>(phit_->EfiEndOfHobList);
  // Free memory begins behind the end marker, so the marker's bytes are already accounted for and
  // only the new HOB has to fit.
  if (phit_->EfiFreeMemoryTop - phit_->EfiFreeMemoryBottom < rounded) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  memset(reinterpret_cast<void*>(at), 0, rounded);
  auto* header = reinterpret_cast<pi::EFI_HOB_GENERIC_HEADER*>(at);
  header->HobType = type;
  header->HobLength = static_cast<uint16_t>(rounded);
  phit_->EfiEndOfHobList = at + rounded;
  phit_->EfiFreeMemoryBottom = phit_->EfiEndOfHobList + EndHobLength;
  WriteEndHob(at + rounded);
  *hob = header;
  return pi::EFI_SUCCESS;
}

pi::Status HobList::AllocatePool(uint32_t size, void** buffer) {
  if (buffer == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  // Compared in 32 bits before the sum is narrowed to Add's 16-bit length; a larger size would
  // wrap into a small HOB.
  if (size > 0x10000 - pi::HobAlignment - sizeof(pi::EFI_HOB_MEMORY_POOL)) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  void* hob = nullptr;
  pi::Status status = Add(pi::EFI_HOB_TYPE_MEMORY_POOL,
                          static_cast<uint16_t>(sizeof(pi::EFI_HOB_MEMORY_POOL) + size), &hob);
  if (pi::IsError(status)) {
    return status;
  }
  *buffer = static_cast<uint8_t*>(hob) + sizeof(pi::EFI_HOB_MEMORY_POOL);
  return pi::EFI_SUCCESS;
}

uint32_t HobList::Length() const {
  return static_cast<uint32_t>(phit_->EfiEndOfHobList + EndHobLength -
                               reinterpret_cast<uintptr_t>(phit_));
}

void HobList::MoveTo(uintptr_t base, uint32_t size) {
  auto oldBase = reinterpret_cast<uintptr_t>(phit_);
  // Both sizes are taken before the poison fill destroys the old PHIT. The new range must hold at
  // least Length() bytes and must not overlap the old one, or the fill would damage the copy.
  auto oldSize = static_cast<uint32_t>(phit_->EfiMemoryTop - phit_->EfiMemoryBottom);
  uint32_t length = Length();
  memcpy(reinterpret_cast<void*>(base), phit_, length);
  memset(reinterpret_cast<void*>(oldBase), HobPoison, oldSize);
  phit_ = reinterpret_cast<pi::EFI_HOB_HANDOFF_INFO_TABLE*>(base);
  // The copied PHIT still describes the old range, so its address fields are rebuilt from the new
  // base.
  phit_->EfiMemoryBottom = base;
  phit_->EfiMemoryTop = base + size;
  phit_->EfiFreeMemoryTop = base + size;
  phit_->EfiEndOfHobList = base + length - EndHobLength;
  phit_->EfiFreeMemoryBottom = base + length;
}

} // namespace qemu
