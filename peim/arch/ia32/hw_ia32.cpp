// The hardware primitives on IA-32: flat 32-bit physical addressing, so a physical address is a
// pointer; every access is a single volatile access of its width.
#include "peim/arch/hw.h"

namespace {

template <typename T> volatile T* At(UINT32 address) {
  return reinterpret_cast<volatile T*>(static_cast<UINTN>(address));
}

} // namespace

UINT8 ReadPhys8(UINT32 address) { return *At<UINT8>(address); }
UINT16 ReadPhys16(UINT32 address) { return *At<UINT16>(address); }
UINT32 ReadPhys32(UINT32 address) { return *At<UINT32>(address); }

// Two dword loads, low dword first: the module runs without SSE or MMX state.
UINT64 ReadPhys64(UINT32 address) {
  const UINT32 low = *At<UINT32>(address);
  const UINT32 high = *At<UINT32>(address + 4);
  return (static_cast<UINT64>(high) << 32) | low;
}

void WritePhys8(UINT32 address, UINT8 value) { *At<UINT8>(address) = value; }
void WritePhys32(UINT32 address, UINT32 value) { *At<UINT32>(address) = value; }

void CopyFromPhys(void* destination, UINT32 address, UINT32 length) {
  auto* out = static_cast<UINT8*>(destination);
  for (UINT32 i = 0; i < length; ++i) {
    out[i] = *At<UINT8>(address + i);
  }
}

UINT16 IoRead16(UINT16 port) {
  UINT16 value;
  __asm__ __volatile__("inw %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

UINT64 ReadMsr(UINT32 index) {
  UINT32 low;
  UINT32 high;
  __asm__ __volatile__("rdmsr" : "=a"(low), "=d"(high) : "c"(index));
  return (static_cast<UINT64>(high) << 32) | low;
}

CpuidRegisters Cpuid(UINT32 leaf) {
  CpuidRegisters r;
  __asm__ __volatile__("cpuid" : "=a"(r.Eax), "=b"(r.Ebx), "=c"(r.Ecx), "=d"(r.Edx) : "a"(leaf));
  return r;
}

UINT64 ReadTsc() {
  UINT32 low;
  UINT32 high;
  __asm__ __volatile__("rdtsc" : "=a"(low), "=d"(high));
  return (static_cast<UINT64>(high) << 32) | low;
}

void CpuPause() { __asm__ __volatile__("pause" ::: "memory"); }

IdtrImage ReadIdtr() {
  IdtrImage image;
  __asm__ __volatile__("sidt %0" : "=m"(image));
  return image;
}
