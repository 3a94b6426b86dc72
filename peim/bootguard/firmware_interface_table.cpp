// The FIT lookups: the first entry of a type, and the startup ACM for the running processor.
#include "peim/arch/cpuid.h"
#include "peim/arch/hw.h"
#include "peim/bootguard/boot_guard_flash.h"

namespace {

// The header test; on success count holds the table's entry count, header included.
bool ReadFitHeader(UINT32 fit, UINT32* count) {
  if (!PhysRangeFits(fit, kFitEntrySize)) {
    return false;
  }
  if (ReadPhys32(fit) != kFitSignatureLow || ReadPhys32(fit + 4) != kFitSignatureHigh ||
      (ReadPhys8(fit + kFitEntryType) & kFitTypeMask) != kFitTypeHeader) {
    return false;
  }
  *count = static_cast<UINT32>(ReadPhys8(fit + kFitEntrySizeField)) |
           static_cast<UINT32>(ReadPhys8(fit + kFitEntrySizeField + 1)) << 8 |
           static_cast<UINT32>(ReadPhys8(fit + kFitEntrySizeField + 2)) << 16;
  return true;
}

UINT8 EntryType(UINT32 entry) {
  return ReadPhys8(entry + kFitEntryType) & kFitTypeMask;
}

// A version-0x0200 entry's match fields against the processor signature (CPUID leaf 1 EAX).
bool AcmEntryMatches(UINT32 entry, UINT32 signature) {
  const UINT8 v1 = ReadPhys8(entry + kFitAcmV1);
  const UINT8 v2 = ReadPhys8(entry + kFitAcmV2);
  const UINT8 m1 = ReadPhys8(entry + kFitAcmM1);
  const UINT8 m2 = ReadPhys8(entry + kFitAcmM2);
  const UINT8 x = ReadPhys8(entry + kFitAcmX);
  const UINT32 familyModel = (signature >> 4) & m1;
  const UINT32 typeExtModel = (signature >> 12) & m2;
  return (familyModel & 0x0F) == (v1 & 0x0Fu) && (familyModel & 0xF0) == (v1 & 0xF0u) &&
         (typeExtModel & 0x03) == (v2 & 0x0Fu) && (typeExtModel & 0xF0) == (v2 & 0xF0u) &&
         ((x >> 4) & (signature >> 20)) == (x & 0x0Fu);
}

} // namespace

UINT32 FindFitEntry(UINT8 type) {
  const UINT32 fit = ReadPhys32(kFitPointerAddress);
  UINT32 count = 0;
  if (!ReadFitHeader(fit, &count)) {
    return 0;
  }
  // The table has no bound of its own; the walk ends at the top of the physical space.
  for (UINT64 at = fit, end = fit + static_cast<UINT64>(count) * kFitEntrySize;
       at < end && PhysRangeFits(at, kFitEntrySize); at += kFitEntrySize) {
    const auto entry = static_cast<UINT32>(at);
    if (EntryType(entry) == type) {
      return ReadPhys32(entry + kFitEntryAddress);
    }
  }
  return 0;
}

UINT32 SelectStartupAcm() {
  const UINT64 fit64 = ReadPhys64(kFitPointerAddress);
  const auto fit = static_cast<UINT32>(fit64);
  UINT32 count = 0;
  if (!ReadFitHeader(fit, &count)) {
    return 0;
  }
  if (fit64 + static_cast<UINT64>(count) * kFitEntrySize > kFitPointerAddress) {
    return 0;
  }
  UINT32 signature = 0;
  ReadCpuid(1, &signature, nullptr, nullptr);
  UINT32 fallback = 0;
  for (UINT32 i = 0; i < count; ++i) {
    const UINT32 entry = fit + i * kFitEntrySize;
    if (EntryType(entry) != kFitTypeStartupAcm) {
      continue;
    }
    const UINT16 version = ReadPhys16(entry + kFitEntryVersion);
    if (version == kFitAcmVersionAny) {
      fallback = ReadPhys32(entry + kFitEntryAddress);
    } else if (version == kFitAcmVersionMatched && AcmEntryMatches(entry, signature)) {
      return ReadPhys32(entry + kFitEntryAddress);
    }
  }
  return fallback;
}
