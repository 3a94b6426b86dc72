#pragma once

// QEMU's fw_cfg device through its I/O ports: files added with -fw_cfg name=opt/...,file=F.

#include <stdint.h>

namespace qemu {

// Reads the named file into buffer (at most capacity bytes) and answers its size; -1 when the
// device or the file is missing, or the file does not fit.
int32_t ReadFwCfgFile(const char* name, uint8_t* buffer, uint32_t capacity);

} // namespace qemu
