#pragma once

// The zero page (struct boot_params) the 32-bit boot protocol hands the kernel in ESI: zeros,
// the kernel's own setup header, and what this loader fills in.

#include <stdint.h>

#include "platforms/qemu/handoff/memory_plan.h"

namespace qemu {

inline constexpr uint32_t ZeroPageSize = 0x1000;
inline constexpr uint32_t ZeroPageE820Capacity = 128;

struct ZeroPageContents {
  const uint8_t* Setup = nullptr; // at least SetupHeaderEnd bytes, ReadKernelHeader accepted them
  uint32_t CommandLineAddress = 0;
  uint32_t InitrdAddress = 0;
  uint32_t InitrdSize = 0;
  uint64_t RsdpAddress = 0; // 0: the kernel searches for the RSDP itself
  const E820Entry* E820 = nullptr;
  uint32_t E820Count = 0; // at most ZeroPageE820Capacity
};

void BuildZeroPage(uint8_t (&page)[ZeroPageSize], const ZeroPageContents& contents);

} // namespace qemu
