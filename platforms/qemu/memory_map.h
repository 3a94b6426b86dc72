#pragma once

// Where the platform keeps its things in RAM. QEMU's RAM from 1 MiB up is usable at power-on and
// survives a platform reset; the ROM ends at 4 GiB.

#include <stdint.h>

#include "platforms/qemu/memory_map.inc"

namespace qemu {

// What survives a reset (the token store, the reset record): the .persist section.
inline constexpr uint32_t PersistBase = 0x00100000;
// The ROM's zeroed data (.bss) from 0x00101000; the IDT after it, with the PEI services pointer
// in the 4 bytes below its base.
inline constexpr uint32_t IdtBase = 0x00140000;
inline constexpr uint32_t ServicesPointerSlot = IdtBase - 4;
// The paging structures of the ROM-write recorder: a page directory and the page table of the
// top 4 MiB, where the ROM lies.
inline constexpr uint32_t PageDirectoryBase = 0x00170000;
inline constexpr uint32_t TopPageTableBase = 0x00171000;
// The exception handlers' own stack, below the platform stack (EXCEPTION_STACK_TOP), so that a
// fault the ROM-write recorder takes leaves only the processor's and the entry stub's frame on the
// stack of the code it interrupted.
inline constexpr uint32_t ExceptionStackTop = EXCEPTION_STACK_TOP;
// The platform stack, on which every PEIM runs; painted before each dispatch.
inline constexpr uint32_t StackBottom = 0x00180000;
inline constexpr uint32_t StackTop = PLATFORM_STACK_TOP;
// The pre-memory HOB list and pool: temporary RAM as a board would have in its cache.
inline constexpr uint32_t TemporaryRamBase = 0x00200000;
inline constexpr uint32_t TemporaryRamSize = 0x00080000;
// Permanent memory, announced after the in-place dispatch: the moved HOB list and module copies.
inline constexpr uint32_t PermanentMemoryBase = 0x01000000;
inline constexpr uint32_t PermanentMemorySize = 0x03000000;

// The ROM: the firmware volume in its first half, the platform code after it.
inline constexpr uint32_t RomBase = 0xFFFC0000;
inline constexpr uint32_t RomSize = 0x00040000;
inline constexpr uint32_t FirmwareVolumeBase = RomBase;
inline constexpr uint32_t FirmwareVolumeRegionSize = 0x00020000;

} // namespace qemu
