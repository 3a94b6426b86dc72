/*
 * Turns the shared macros into uint32_t constants for the C++ code, derives a few addresses from
 * them, and compares the regions at compile time. A changed address that makes two compared
 * regions collide therefore stops the build. Ranges are half-open, so a region may begin exactly
 * where the one before it ends.
 */
#pragma once

// The platform's memory map (memory_map.inc states it) as typed constants, and the checks that its
// parts fit together.

#include <stdint.h>

#include "pi/firmware_descriptor.h"
#include "platforms/qemu/memory_map.inc"

namespace qemu {

inline constexpr uint32_t PersistBase = PERSIST_BASE;
inline constexpr uint32_t IdtBase = IDT_BASE;
// The pointer takes the four bytes directly below the IDT, where the PI specification has IA-32
// code look for the PEI services, so moving the IDT moves this slot too.
inline constexpr uint32_t ServicesPointerSlot = IdtBase - 4;
// The page directory and the table after it each hold 1024 four-byte entries, one 4 KiB page. Both
// must be page-aligned, since the processor takes the low 12 bits of such an address for flags.
inline constexpr uint32_t PageDirectoryBase = PAGE_DIRECTORY_BASE;
inline constexpr uint32_t TopPageTableBase = TOP_PAGE_TABLE_BASE;
inline constexpr uint32_t ExceptionStackTop = EXCEPTION_STACK_TOP;
inline constexpr uint32_t StackBottom = PLATFORM_STACK_BOTTOM;
inline constexpr uint32_t StackTop = PLATFORM_STACK_TOP;
inline constexpr uint32_t TemporaryRamBase = TEMPORARY_RAM_BASE;
inline constexpr uint32_t TemporaryRamSize = TEMPORARY_RAM_SIZE;
inline constexpr uint32_t PermanentMemoryBase = PERMANENT_MEMORY_BASE;
inline constexpr uint32_t PermanentMemorySize = PERMANENT_MEMORY_SIZE;
inline constexpr uint32_t ConsoleLogBase = CONSOLE_LOG_BASE;
inline constexpr uint32_t ConsoleLogSize = CONSOLE_LOG_SIZE;
// Only the size is fixed here; the base depends on how much RAM the machine has and is found in
// MemoryPlan.
inline constexpr uint32_t ReservedAreaSize = RESERVED_AREA_SIZE;
inline constexpr uint32_t HandoffZeroPage = HANDOFF_ZERO_PAGE;
inline constexpr uint32_t HandoffCommandLine = HANDOFF_COMMAND_LINE;
inline constexpr uint32_t HandoffCommandLineSize = HANDOFF_COMMAND_LINE_SIZE;
inline constexpr uint32_t HandoffDmaDescriptor = HANDOFF_DMA_DESCRIPTOR;
inline constexpr uint32_t HandoffStackBottom = HANDOFF_STACK_BOTTOM;
inline constexpr uint32_t HandoffStackTop = HANDOFF_STACK_TOP;
inline constexpr uint32_t KernelLoadAddress = KERNEL_LOAD_ADDRESS;
// The end of the ROM's own RAM: the plan puts the reserved area at or above it.
inline constexpr uint32_t RomRamEnd = PermanentMemoryBase + PermanentMemorySize;

inline constexpr uint32_t RomBase = ROM_BASE;
inline constexpr uint32_t RomSize = ROM_SIZE;
inline constexpr uint32_t FirmwareVolumeBase = FIRMWARE_VOLUME_BASE;
inline constexpr uint32_t FirmwareVolumeRegionSize = FIRMWARE_VOLUME_SIZE;
inline constexpr uint32_t FirmwareDescriptorBase = FIRMWARE_DESCRIPTOR_BASE;
inline constexpr uint32_t FirmwareDescriptorRegionSize = FIRMWARE_DESCRIPTOR_SIZE;
inline constexpr uint32_t RomProbeAddress = ROM_PROBE_ADDRESS;
inline constexpr uint32_t RomCodeBase = ROM_CODE_BASE;

// The sum is taken in 64 bits because in 32 it would wrap to 0. The ROM-write recorder relies on
// this end: it takes any address from RomBase up as ROM, and its page loop stops when the address
// wraps to 0.
static_assert(uint64_t{RomBase} + RomSize == uint64_t{1} << 32, "the ROM ends at 4 GiB");
static_assert(FirmwareVolumeBase == RomBase, "the volume opens the ROM");
static_assert(FirmwareDescriptorBase == FirmwareVolumeBase + FirmwareVolumeRegionSize,
              "the descriptor region follows the volume's");
static_assert(RomCodeBase == FirmwareDescriptorBase + FirmwareDescriptorRegionSize,
              "the code region follows the descriptor's");
// ProveRecorderSeesWrites stores to this byte on purpose, expecting each store to fault, so it
// must lie in the ROM.
static_assert(RomProbeAddress == RomCodeBase - 1, "the probe is the descriptor region's last byte");
static_assert(DESCRIPTOR_POINTER_ADDRESS == pi::firmware_descriptor::PointerAddress,
              "the descriptor pointer sits where the module reads it");
// RomStart clears the zeroed data on every start, so anything meant to outlast a reset has to end
// before it. The zeroed data in turn must stop short of the services pointer, not just of the IDT.
static_assert(PersistBase + PERSIST_SIZE <= BSS_BASE && BSS_LIMIT <= ServicesPointerSlot,
              "persistent data, zeroed data and the IDT do not overlap");
static_assert(ExceptionStackTop <= StackBottom && StackBottom < StackTop,
              "the exception stack lies below the platform stack");
static_assert(StackTop <= TemporaryRamBase &&
                  TemporaryRamBase + TemporaryRamSize <= PermanentMemoryBase,
              "the stack, temporary RAM and permanent memory do not overlap");
static_assert(RomRamEnd <= ConsoleLogBase, "the console log lies above the ROM's own RAM");
// The 0x1000 is the size of the zero page, the 16 that of a fw_cfg DMA descriptor, and 0xA0000 is
// 640 KiB, where the legacy range left out of the kernel's e820 map begins.
static_assert(HandoffZeroPage + 0x1000 <= HandoffCommandLine &&
                  HandoffCommandLine + HandoffCommandLineSize <= HandoffDmaDescriptor &&
                  HandoffDmaDescriptor + 16 <= HandoffStackBottom &&
                  HandoffStackBottom < HandoffStackTop && HandoffStackTop <= 0xA0000,
              "the hand-off area lies in conventional memory, its parts apart");
// Once that copy starts, the ROM's data there can no longer be relied on.
static_assert(KernelLoadAddress == PersistBase,
              "the kernel's copy replaces the ROM's RAM from its first byte");

} // namespace qemu
