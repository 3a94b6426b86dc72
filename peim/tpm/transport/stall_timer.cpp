/*
 * Derives the counter frequency from CPUID, converts 30 microseconds into ticks and spins until
 * they have passed; TscLeafCache spares later stalls the CPUID read.
 */
#include "peim/tpm/transport/stall_timer.h"

#include "peim/arch/cpuid.h"
#include "peim/arch/hw.h"
#include "peim/support/exact_division.h"

PEIM_MODULE_DATA TscLeafCacheData TscLeafCache = {0, 0, 0, 0};

UINT64 TscFrequency() {
  UINT32 eax;
  UINT32 ebx;
  UINT32 ecx;
  if (TscLeafCache.Valid != 0) {
    eax = TscLeafCache.LeafEax;
    ebx = TscLeafCache.LeafEbx;
    ecx = TscLeafCache.LeafEcx;
  } else {
    ReadCpuid(0x15, &eax, &ebx, &ecx);
    TscLeafCache.LeafEax = eax;
    TscLeafCache.LeafEbx = ebx;
    TscLeafCache.LeafEcx = ecx;
    TscLeafCache.Valid = 1;
  }
  if (eax == 0 || ebx == 0) {
    return 0;
  }
  // ECX 0 falls back to 24 MHz: EAX 2 and EBX 250 then give (250 * 24000000 + 1) / 2 = 3000000000
  // Hz.
  const UINT32 crystal = ecx != 0 ? ecx : kDefaultCrystalHz;
  // At most (2^32 - 1)^2 + 2^31: the rounded sum cannot overflow.
  return DivideU64ByU32(static_cast<UINT64>(ebx) * crystal + eax / 2, eax);
}

void WaitTscTicks(UINT64 ticks) {
  const UINT64 target = ReadTsc() + ticks;
  while (ReadTsc() <= target) {
    CpuPause();
  }
}

void Stall30us() {
  const UINT64 frequency = TscFrequency();
  // Multiplying first keeps precision: 3000000000 * 30 / 1000000 = 90000 ticks.
  WaitTscTicks(DivideU64ByU32(frequency * kStallMicroseconds, kMicrosecondsPerSecond));
}
