/*
 * Sets up the interrupt table for the 32 processor exceptions and reports those that nothing else
 * handles. InstallIdt points each gate at its stub, and ReportException either returns after the
 * recorder has dealt with the exception or prints the registers and ends the run.
 */
#include "platforms/qemu/exceptions.h"

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/memory_map.h"
#include "platforms/qemu/rom_write_recorder.h"

extern "C" const uint32_t ExceptionStubs[32];

namespace qemu {
namespace {

// Interrupts stay disabled: the IDT holds the processor exceptions only.
constexpr uint32_t IdtEntries = 32;
constexpr uint32_t InterruptGate32 = 0x8E00;

// Packed because lidt reads a 16-bit limit directly followed by the base, without padding.
struct [[gnu::packed]] IdtRegister {
  uint16_t Limit;
  uint32_t Base;
};

} // namespace

void InstallIdt() {
  auto* gate = reinterpret_cast<volatile uint32_t*>(IdtBase);
  for (uint32_t vector = 0; vector < IdtEntries; ++vector) {
    uint32_t stub = ExceptionStubs[vector];
    // A gate splits the stub's address: 0xFFFF1234 puts 0x1234 in the low half of the first word
    // and 0xFFFF in the high half of the second.
    gate[2 * vector] = (FLAT_CODE_SELECTOR << 16) | (stub & 0xFFFF);
    gate[2 * vector + 1] = (stub & 0xFFFF0000) | InterruptGate32;
  }
  // The limit is the offset of the last valid byte: 32 * 8 - 1 = 255.
  IdtRegister idtr{IdtEntries * 8 - 1, IdtBase};
  asm volatile("lidt %0" : : "m"(idtr));
}

void PublishServicesPointer(const void* servicesPointer) {
  *reinterpret_cast<volatile uint32_t*>(ServicesPointerSlot) =
      reinterpret_cast<uint32_t>(servicesPointer);
}

} // namespace qemu

void ReportException(qemu::ExceptionFrame* frame) {
  using namespace qemu::console;
  // Asked first, because an exception the recorder handles is not an error and execution must go
  // on.
  if (qemu::HandleRecorderException(*frame)) {
    return;
  }
  Text("qemurom: exception vector ");
  Dec(frame->Vector);
  Text(" eip ");
  Hex(frame->Eip);
  Text(" error ");
  Hex(frame->ErrorCode);
  uint32_t cr2;
  // The processor sets CR2 on a page fault, vector 14; for other vectors the value is left over
  // from before.
  asm volatile("movl %%cr2, %0" : "=r"(cr2));
  Text(" cr2 ");
  Hex(cr2);
  Text(" eax ");
  Hex(frame->Eax);
  Text(" ebx ");
  Hex(frame->Ebx);
  Text(" ecx ");
  Hex(frame->Ecx);
  Text(" edx ");
  Hex(frame->Edx);
  Text(" esi ");
  Hex(frame->Esi);
  Text(" edi ");
  Hex(frame->Edi);
  Text(" ebp ");
  Hex(frame->Ebp);
  Char('\n');
  qemu::ExitQemu(qemu::ExitCode::ProcessorFault);
}
