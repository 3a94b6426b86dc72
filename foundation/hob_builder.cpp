/*
 * Builds and grows a HOB list in one block of memory, with its boundaries recorded in the PHIT at
 * the start of that block. AllocatePool goes through Create and Create through Append, which moves
 * the end-of-list HOB and the two boundary fields. EfiFreeMemoryBottom stays one end HOB past
 * EfiEndOfHobList, so the list is closed again after each call. MoveTo carries the list to other
 * memory and recomputes the addresses.
 */
#include "foundation/hob_builder.h"

namespace foundation {
namespace {

constexpr uint32_t EndHobLength = sizeof(pi::EFI_HOB_GENERIC_HEADER);
// The longest HobLength, and the longest a rounded HobLength can be.
constexpr uint32_t LongestHob = 0xFFFF;
constexpr uint32_t LongestRoundedHob = 0x10000 - pi::HobAlignment;

uintptr_t Address(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

void WriteEndHob(uintptr_t at) {
  auto* end = reinterpret_cast<pi::EFI_HOB_GENERIC_HEADER*>(at);
  *end = {pi::EFI_HOB_TYPE_END_OF_HOB_LIST, EndHobLength, 0};
}

} // namespace

HobBuilder::HobBuilder(void* base, uint32_t size, pi::BootMode mode, HobOptions options)
    : phit_(static_cast<pi::EFI_HOB_HANDOFF_INFO_TABLE*>(base)), options_(options) {
  __builtin_memset(phit_, 0, sizeof(*phit_));
  phit_->Header = {pi::EFI_HOB_TYPE_HANDOFF, sizeof(*phit_), 0};
  phit_->Version = pi::EFI_HOB_HANDOFF_TABLE_VERSION;
  phit_->BootMode = mode;
  phit_->EfiMemoryBottom = Address(base);
  phit_->EfiMemoryTop = Address(base) + size;
  phit_->EfiFreeMemoryTop = Address(base) + size;
  phit_->EfiEndOfHobList = Address(base) + sizeof(*phit_);
  phit_->EfiFreeMemoryBottom = phit_->EfiEndOfHobList + EndHobLength;
  WriteEndHob(static_cast<uintptr_t>(phit_->EfiEndOfHobList));
}

void* HobBuilder::Append(uint32_t length) {
  // The free memory already starts behind the end HOB, so a request needs only its own length:
  // with 24 bytes free, 24 still fit and the end HOB lands in the last 8.
  if (phit_->EfiFreeMemoryTop - phit_->EfiFreeMemoryBottom < length) {
    return nullptr;
  }
  const auto at = static_cast<uintptr_t>(phit_->EfiEndOfHobList);
  phit_->EfiEndOfHobList = at + length;
  phit_->EfiFreeMemoryBottom = phit_->EfiEndOfHobList + EndHobLength;
  WriteEndHob(at + length);
  return reinterpret_cast<void*>(at);
}

pi::Status HobBuilder::Create(uint16_t type, uint16_t length, void** hob) {
  if (hob == nullptr || length < sizeof(pi::EFI_HOB_GENERIC_HEADER)) {
    return pi::EFI_INVALID_PARAMETER;
  }
  uint32_t built = length;
  if (options_.RoundLengths) {
    // With an alignment of 8, 13 becomes (13 + 7) & ~7 = 16, and the header records 16. From
    // 0xFFF9 on the result is 0x10000, which the 16-bit HobLength cannot hold.
    built = (built + pi::HobAlignment - 1) & ~uint32_t{pi::HobAlignment - 1};
    if (built > LongestRoundedHob) {
      return pi::EFI_INVALID_PARAMETER;
    }
  }
  void* at = Append(built);
  if (at == nullptr) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  __builtin_memset(at, options_.Fill, built);
  *static_cast<pi::EFI_HOB_GENERIC_HEADER*>(at) = {type, static_cast<uint16_t>(built), 0};
  *hob = at;
  return pi::EFI_SUCCESS;
}

pi::Status HobBuilder::AllocatePool(pi::Uintn size, void** buffer) {
  if (buffer == nullptr) {
    return pi::EFI_INVALID_PARAMETER;
  }
  const uint32_t longest = options_.RoundLengths ? LongestRoundedHob : LongestHob;
  // Subtracting from the limit keeps a huge size from wrapping the sum, and whatever passes
  // survives both the cast to 16 bits and the rounding in Create.
  if (size > longest - sizeof(pi::EFI_HOB_MEMORY_POOL)) {
    return pi::EFI_OUT_OF_RESOURCES;
  }
  void* hob = nullptr;
  const pi::Status status =
      Create(pi::EFI_HOB_TYPE_MEMORY_POOL,
             static_cast<uint16_t>(sizeof(pi::EFI_HOB_MEMORY_POOL) + size), &hob);
  if (pi::IsError(status)) {
    return status;
  }
  *buffer = static_cast<uint8_t*>(hob) + sizeof(pi::EFI_HOB_MEMORY_POOL);
  return pi::EFI_SUCCESS;
}

uint32_t HobBuilder::Length() const {
  return static_cast<uint32_t>(phit_->EfiEndOfHobList + EndHobLength - Address(phit_));
}

void HobBuilder::MoveTo(void* base, uint32_t size) {
  void* oldBase = phit_;
  const auto oldSize = static_cast<uint32_t>(phit_->EfiMemoryTop - phit_->EfiMemoryBottom);
  const uint32_t length = Length();
  // The copy must precede the poison, and the two memories must not overlap, or the fill would
  // destroy the new list. oldSize is read first because the fill wipes the old PHIT too.
  __builtin_memcpy(base, phit_, length);
  __builtin_memset(oldBase, MovedHobPoison, oldSize);
  phit_ = static_cast<pi::EFI_HOB_HANDOFF_INFO_TABLE*>(base);
  phit_->EfiMemoryBottom = Address(base);
  phit_->EfiMemoryTop = Address(base) + size;
  phit_->EfiFreeMemoryTop = Address(base) + size;
  phit_->EfiEndOfHobList = Address(base) + length - EndHobLength;
  phit_->EfiFreeMemoryBottom = Address(base) + length;
}

} // namespace foundation
