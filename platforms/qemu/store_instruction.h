#pragma once

// The stores the ROM-write recorder drops itself. A write into the flash changes nothing (the
// flash drops it), so for a plain MOV to memory the recorder need not let the write through: it
// records the fault and resumes after the instruction, which is all the instruction would have
// done. Every other instruction that writes the ROM is single-stepped instead.

#include <stdint.h>

namespace qemu {

// The longest IA-32 instruction.
inline constexpr uint32_t MaxInstructionLength = 15;

// The general registers at the instruction, in the order of the ModRM and SIB encodings: EAX,
// ECX, EDX, EBX, ESP, EBP, ESI, EDI.
struct GeneralRegisters {
  uint32_t Value[8];
};

struct PlainStore {
  uint32_t Length;  // bytes of the instruction, prefixes included
  uint32_t Address; // the first byte written
  uint32_t Size;    // bytes written: 1, 2 or 4
};

// Decodes the instruction at code (available bytes of it readable) as a plain store of 32-bit
// flat code: MOV r/m, reg (88, 89), MOV r/m, imm (C6 /0, C7 /0) or MOV moffs, AL/eAX (A2, A3),
// with operand-size and flat segment prefixes (CS, SS, DS, ES) only. False for anything else,
// a register destination, an FS or GS base, an address-size, LOCK or REP prefix, or an
// instruction that does not fit in available bytes.
bool DecodePlainStore(const uint8_t* code, uint32_t available, const GeneralRegisters& registers,
                      PlainStore* store);

} // namespace qemu
