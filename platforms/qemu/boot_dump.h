#pragma once

// The boot's report on the debug console, in the line format mbsim hobs reads (docs/qemu.md):
// lines that begin with "mb: ".

#include "pi/base.h"

namespace qemu {

void PrintBootLine(uint32_t boot, pi::BootMode mode);
// Dispatches, status codes, final tokens and the HOB list.
void PrintBootState();
void PrintEndLine(uint32_t code);

} // namespace qemu
