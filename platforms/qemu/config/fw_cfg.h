#pragma once

// QEMU's fw_cfg device through its I/O ports: files added with -fw_cfg name=opt/...,file=F.

#include <stdint.h>

namespace qemu {

// Finds the named file and gives its size; false when the device or the file is missing. The
// file is read into buffer when it fits capacity, and left unread otherwise.
bool ReadFwCfgFile(const char* name, uint8_t* buffer, uint32_t capacity, uint32_t& size);

} // namespace qemu
