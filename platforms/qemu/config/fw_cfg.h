#pragma once

// QEMU's fw_cfg device through its I/O ports: files added with -fw_cfg name=opt/...,file=F, the
// files QEMU makes itself (etc/...) and the items of -kernel, -initrd and -append.

#include <stdint.h>

namespace qemu {

// Finds the named file and gives its size; false when the device or the file is missing. The
// file is read into buffer when it fits capacity (by DMA where the device offers it), and left
// unread otherwise.
bool ReadFwCfgFile(const char* name, uint8_t* buffer, uint32_t capacity, uint32_t& size);

// Finds the named file: its selector and size; false when the device or the file is missing.
bool FindFwCfgFile(const char* name, uint16_t& selector, uint32_t& size);

// The little-endian 32-bit item at a fixed selector (a -kernel file's sizes); 0 without fw_cfg.
uint32_t ReadFwCfgItem32(uint16_t selector);

// Reads the first size bytes of the item at selector through the data port.
void ReadFwCfgBytes(uint16_t selector, uint8_t* buffer, uint32_t size);

} // namespace qemu
