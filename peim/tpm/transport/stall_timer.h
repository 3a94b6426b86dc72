// The 30-microsecond stall every register wait rests on: a busy wait on the time-stamp counter,
// whose frequency comes from CPUID leaf 0x15.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/base/module_data.h"

// The raw values of CPUID leaf 0x15. A cache only: when its writes do not persist (in place from
// flash) every call reads the leaf again and gets the same result.
struct TscLeafCacheData {
  UINT8 Valid;
  UINT32 LeafEax;
  UINT32 LeafEcx;
  UINT32 LeafEbx;
};

extern TscLeafCacheData TscLeafCache;

inline constexpr UINT32 kDefaultCrystalHz = 24000000;
inline constexpr UINT32 kStallMicroseconds = 30;
inline constexpr UINT32 kMicrosecondsPerSecond = 1000000;

// Counter frequency in Hz, the integer nearest crystal * EBX / EAX; 0 when the leaf gives no ratio.
UINT64 TscFrequency();
// Spins until the counter is strictly past its starting value plus ticks.
void WaitTscTicks(UINT64 ticks);
void Stall30us();
