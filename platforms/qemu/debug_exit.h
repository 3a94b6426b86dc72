#pragma once

// Ending the QEMU run through isa-debug-exit (port 0xF4): QEMU exits with (code << 1) | 1.

#include <stdint.h>

namespace qemu {

enum class ExitCode : uint8_t {
  BootComplete = 0x10,   // QEMU status 33: the dump is complete
  ProcessorFault = 0x11, // QEMU status 35: an exception was reported
  PlatformError = 0x12,  // QEMU status 37: the platform could not go on (message printed)
  Shutdown = 0x13,       // QEMU status 39: a PEIM asked ResetSystem2 for a shutdown
};

[[noreturn]] void ExitQemu(ExitCode code);

// Prints "qemurom: error <text>" and exits with PlatformError.
[[noreturn]] void PlatformFailure(const char* text);

} // namespace qemu
