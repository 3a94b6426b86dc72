#pragma once

// fw_cfg's DMA interface (ports 0x514/0x518): an item copied straight into guest RAM, for the
// megabytes of a kernel and an initrd and the tens of kilobytes of a configuration file that the
// data port would move a byte at a time, each byte an exit to QEMU.

#include <stdint.h>

namespace qemu {

// A DMA access as the device reads it: big-endian control, length and address.
struct FwCfgDmaAccess {
  uint32_t Control;
  uint32_t Length;
  uint64_t Address;
};

// Whether the device offers DMA (bit 1 of its feature item).
bool FwCfgDmaPresent();

// The access that selects selector and reads length bytes to address, for FwCfgDmaStart.
void PrepareFwCfgDmaRead(FwCfgDmaAccess& access, uint16_t selector, uint32_t address,
                         uint32_t length);

// Reads length bytes of the item at selector into RAM at address; false when the device reports
// an error.
bool FwCfgDmaRead(uint16_t selector, uint32_t address, uint32_t length);

} // namespace qemu
