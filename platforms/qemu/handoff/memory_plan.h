#pragma once

// Where the hand-off puts the kernel, the initrd and the reserved area of the ACPI tables and the
// event log (memory_map.inc states the order), planned from QEMU's etc/e820 and the kernel's
// header before anything is copied; and the e820 map the kernel is given.

#include <stdint.h>

#include "platforms/qemu/handoff/handoff_error.h"
#include "platforms/qemu/handoff/setup_header.h"

namespace qemu {

inline constexpr uint32_t E820Ram = 1;
inline constexpr uint32_t E820Reserved = 2;

// One e820 entry as etc/e820 and the zero page hold it: 20 bytes, little-endian.
struct [[gnu::packed]] E820Entry {
  uint64_t Address;
  uint64_t Length;
  uint32_t Type;
};
static_assert(sizeof(E820Entry) == 20);

struct MemoryPlan {
  uint32_t LowRamTop = 0;    // the end of the RAM QEMU lists from 1 MiB, at most 4 GiB
  uint32_t ReservedBase = 0; // the reserved area: [ReservedBase, LowRamTop)
  uint32_t KernelEnd = 0;    // the kernel's range: [KernelLoadAddress, KernelEnd)
  uint32_t InitrdAddress = 0;
  uint32_t InitrdSize = 0;
};

// Refuses memory too small for the kernel's range, the initrd and the reserved area, the last two
// above the ROM's own RAM, and an initrd that cannot lie below the kernel's initrd_addr_max.
HandoffError PlanMemory(const E820Entry* ram, uint32_t ramCount, const KernelHeader& kernel,
                        uint32_t kernelSize, uint32_t initrdSize, MemoryPlan& plan);

// QEMU's map with the legacy range 640 KiB to 1 MiB left out and the reserved area marked
// reserved; returns the entries written, or 0 when capacity is too small.
uint32_t BuildE820(const E820Entry* ram, uint32_t ramCount, const MemoryPlan& plan, E820Entry* out,
                   uint32_t capacity);

} // namespace qemu
