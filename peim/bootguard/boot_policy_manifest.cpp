// The lookup inside a Boot Policy Manifest: its first IBB element and that element's digest list.
#include "peim/arch/hw.h"
#include "peim/bootguard/boot_guard_flash.h"

namespace {

bool HasId(UINT32 address, StructureId id) {
  return ReadPhys32(address) == id.Low && ReadPhys32(address + 4) == id.High;
}

} // namespace

UINT32 FindBpmElement(UINT32 bootPolicyManifest, StructureId id) {
  if (bootPolicyManifest == 0 ||
      !PhysRangeFits(bootPolicyManifest, kBpmFirstElement + kIbbDigestListAfterPostIbbDigest) ||
      !HasId(bootPolicyManifest, kBootPolicyManifestId)) {
    return 0;
  }
  const UINT32 element = bootPolicyManifest + kBpmFirstElement;
  if (!HasId(element, kIbbElementId)) {
    return 0;
  }
  if (id.Low == kIbbElementId.Low && id.High == kIbbElementId.High) {
    return element;
  }
  if (id.Low == kIbbDigestListId.Low && id.High == kIbbDigestListId.High) {
    const UINT32 offset =
        kIbbDigestListAfterPostIbbDigest + ReadPhys16(element + kIbbPostIbbDigestSize);
    // The list's count must still lie below the top of the physical space.
    if (!PhysRangeFits(element, static_cast<UINT64>(offset) + kDigestListFirstEntry)) {
      return 0;
    }
    return element + offset;
  }
  return 0;
}
