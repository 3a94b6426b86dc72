// CPUID by register: the stall timer reads leaf 0x15 and the FIT lookup the processor signature
// of leaf 1.
#pragma once

#include "peim/arch/hw.h"

// Executes CPUID for leaf and stores each register whose destination is given.
inline void ReadCpuid(UINT32 leaf, UINT32* eax, UINT32* ebx, UINT32* ecx) {
  const CpuidRegisters registers = Cpuid(leaf);
  if (eax != nullptr) {
    *eax = registers.Eax;
  }
  if (ebx != nullptr) {
    *ebx = registers.Ebx;
  }
  if (ecx != nullptr) {
    *ecx = registers.Ecx;
  }
}
