/*
 * Writes the exit code to the port, then halts with interrupts off if execution continues.
 */
#include "platforms/qemu/debug_exit.h"

#include "platforms/qemu/port_io.h"

namespace qemu {

namespace {
constexpr uint16_t DebugExitPort = 0xF4;
}

void ExitQemu(ExitCode code) {
  Out8(DebugExitPort, static_cast<uint8_t>(code));
  for (;;) {
    asm volatile("cli; hlt");
  }
}

} // namespace qemu
