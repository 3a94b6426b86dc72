/*
 * Locates the firmware descriptor and reads it the same way from memory or flash.
 * GetFirmwareDescriptor returns the HOB copy, or first builds it from the flash pointer through
 * PhysicalDescriptor. The layout, u32 and component lookups all go through ReadDescriptorBytes,
 * which checks the bounds and picks the kind of access.
 */
#include "peim/core/firmware_descriptor.h"

#include "peim/arch/hw.h"
#include "peim/platform/pei_access.h"
#include "peim/support/memory.h"

namespace {

constexpr UINT64 kAddressSpaceEnd = 0x100000000ull;

// Unknown layouts also get the smaller layout 3 size.
UINT32 CopySizeForLayout(UINT16 layout) {
  return layout == kDescriptorLayout4 ? kLayout4CopySize : kLayout3CopySize;
}

} // namespace

bool ReadDescriptorBytes(const DescriptorSource& source, UINT32 offset, void* destination,
                         UINT32 count) {
  // The sum is taken in 64 bits: offset 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits and pass.
  if (static_cast<UINT64>(offset) + count > source.Size) {
    return false;
  }
  if (source.Copy != nullptr) {
    CopyMem(destination, source.Copy + offset, count);
  } else {
    CopyFromPhys(destination, source.Address + offset, count);
  }
  return true;
}

UINT32 ReadDescriptorU32(const DescriptorSource& source, UINT32 offset) {
  UINT32 value = 0;
  ReadDescriptorBytes(source, offset, &value, sizeof(value));
  return value;
}

UINT16 DescriptorLayout(const DescriptorSource& source) {
  UINT16 layout = 0;
  if (!ReadDescriptorBytes(source, kDescriptorLayoutVersionOffset, &layout, sizeof(layout))) {
    return 0;
  }
  // An unknown version is returned without a size check, so callers must reject values other than
  // 3 and 4.
  if (layout != kDescriptorLayout3 && layout != kDescriptorLayout4) {
    return layout;
  }
  return source.Size >= CopySizeForLayout(layout) ? layout : 0;
}

bool PhysicalDescriptor(UINT32 address, DescriptorSource* source) {
  // The smaller size is checked first so that the version field can be read, then the real size.
  // Address 0xFFFFE000 passes with 0x1000 bytes but fails below with 0x4000.
  if (address == 0 || address == kNoFirmwareDescriptor ||
      address + static_cast<UINT64>(kLayout3CopySize) > kAddressSpaceEnd) {
    return false;
  }
  const UINT32 size = CopySizeForLayout(ReadPhys16(address + kDescriptorLayoutVersionOffset));
  if (address + static_cast<UINT64>(size) > kAddressSpaceEnd) {
    return false;
  }
  *source = {nullptr, address, size};
  return true;
}

const UINT8* GetFirmwareDescriptor(UINT32* length) {
  if (EFI_HOB_GUID_TYPE* hob = FindGuidHob(FirmwareDescriptorHobGuid)) {
    // The reported size leaves out the HOB header and GUID, which HobLength includes.
    if (length != nullptr) {
      *length = hob->Header.HobLength - static_cast<UINT32>(sizeof(EFI_HOB_GUID_TYPE));
    }
    return static_cast<const UINT8*>(GuidHobData(hob));
  }
  DescriptorSource flash{};
  if (!PhysicalDescriptor(ReadPhys32(kFirmwareDescriptorPointerAddress), &flash)) {
    return nullptr;
  }
  auto* copy = static_cast<UINT8*>(AddGuidHob(FirmwareDescriptorHobGuid, flash.Size));
  if (copy == nullptr) {
    return nullptr;
  }
  CopyFromPhys(copy, flash.Address, flash.Size);
  if (length != nullptr) {
    *length = flash.Size;
  }
  return copy;
}

EFI_STATUS FindComponentIn(const DescriptorSource& source, const EFI_GUID& name, UINT32* base,
                           UINT32* length, UINT8* index) {
  for (UINT32 i = 0; i < kComponentCount; ++i) {
    const UINT32 entry = kLayout4ComponentsOffset + kComponentEntrySize * i;
    EFI_GUID entryName;
    // The name lies at an odd offset, so it is copied into an aligned local before the comparison.
    if (!ReadDescriptorBytes(source, entry + kComponentNameOffset, &entryName, sizeof(entryName))) {
      break;
    }
    if (CompareMem(&entryName, &name, sizeof(EFI_GUID)) != 0) {
      continue;
    }
    // Each output is optional, and the first matching entry wins.
    if (base != nullptr) {
      *base = ReadDescriptorU32(source, entry + kComponentBaseOffset);
    }
    if (length != nullptr) {
      *length = ReadDescriptorU32(source, entry + kComponentLengthOffset);
    }
    if (index != nullptr) {
      *index = static_cast<UINT8>(i);
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_STARTED;
}

EFI_STATUS FindComponent(const UINT8* descriptor, const EFI_GUID* name, UINT32* base,
                         UINT32* length, UINT8* index) {
  if (name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (descriptor == nullptr) {
    return EFI_NOT_FOUND;
  }
  return FindComponentIn({descriptor, 0, kLayout4CopySize}, *name, base, length, index);
}
