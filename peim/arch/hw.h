// Hardware primitives of the platform. Every fixed physical address, I/O port, MSR and processor
// instruction the module uses goes through these functions. The image links arch/ia32; host builds
// link the simulator's implementation.
#pragma once

#include "peim/base/efi_types.h"

UINT8 ReadPhys8(UINT32 address);
UINT16 ReadPhys16(UINT32 address);
UINT32 ReadPhys32(UINT32 address);
UINT64 ReadPhys64(UINT32 address);
void WritePhys8(UINT32 address, UINT8 value);
void WritePhys32(UINT32 address, UINT32 value);
// Copies length bytes starting at a physical address into module-owned memory.
void CopyFromPhys(void* destination, UINT32 address, UINT32 length);

UINT16 IoRead16(UINT16 port);
UINT64 ReadMsr(UINT32 index);

struct CpuidRegisters {
  UINT32 Eax;
  UINT32 Ebx;
  UINT32 Ecx;
  UINT32 Edx;
};
CpuidRegisters Cpuid(UINT32 leaf);

UINT64 ReadTsc();
void CpuPause();

// The IDTR image as SIDT stores it: a 16-bit limit followed by the native-width base.
struct __attribute__((packed)) IdtrImage {
  UINT16 Limit;
  UINTN Base;
};
IdtrImage ReadIdtr();
