#pragma once

// The platform's IDT: the 32 processor exceptions reported on the debug console (vector, EIP,
// error code, registers) unless the ROM-write recorder takes them, and the 4 bytes below its base
// that hold the PEI services pointer.

#include <stdint.h>

namespace qemu {

// The frame ExceptionCommon builds: PUSHAD's registers, then the stub's and the processor's.
struct ExceptionFrame {
  uint32_t Edi, Esi, Ebp, EspAtPushad, Ebx, Edx, Ecx, Eax;
  uint32_t Vector;
  uint32_t ErrorCode;
  uint32_t Eip;
  uint32_t Cs;
  uint32_t Eflags;
};

// Builds the IDT at IdtBase and loads it.
void InstallIdt();

// Stores the services pointer where a PEIM finds it (IdtBase - 4).
void PublishServicesPointer(const void* servicesPointer);

} // namespace qemu

extern "C" void ReportException(qemu::ExceptionFrame* frame);
