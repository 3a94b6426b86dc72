#pragma once

// The kernel's setup header (the x86 boot protocol), as QEMU's fw_cfg hands over the real-mode
// part of a -kernel file: the checks that it is a bzImage the 32-bit entry can boot, and the
// fields the hand-off plans with.

#include <stdint.h>

#include "platforms/qemu/handoff/handoff_error.h"

namespace qemu {

// The bytes of the setup header the zero page takes: [SetupHeaderStart, SetupHeaderEnd).
inline constexpr uint32_t SetupHeaderStart = 0x1F1;
inline constexpr uint32_t SetupHeaderEnd = 0x26C;
// The lowest boot protocol accepted, 2.14: the first whose zero page carries acpi_rsdp_addr. An
// older kernel looks for the RSDP only in the F segment, which under -bios is the ROM's read-only
// alias, so it would boot without ACPI tables, without its TPM and without the log.
inline constexpr uint16_t MinimumBootProtocol = 0x020E;

struct KernelHeader {
  uint16_t Protocol = 0;
  uint32_t InitrdAddressMax = 0; // the highest address the initrd may occupy
  uint32_t CommandLineMax = 0;   // cmdline_size: characters without the NUL
  uint64_t PreferredAddress = 0; // where the kernel decompresses to
  uint32_t InitSize = 0;         // bytes it needs from there
};

// Checks the first size bytes of the setup (at least through SetupHeaderEnd) and reads the
// fields; refuses a setup without a bzImage's header or below MinimumBootProtocol.
HandoffError ReadKernelHeader(const uint8_t* setup, uint32_t size, KernelHeader& header);

} // namespace qemu
