#include "platforms/qemu/debug_exit.h"

#include "platforms/qemu/debug_console.h"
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

void PlatformFailure(const char* text) {
  console::Text("qemurom: error ");
  console::Text(text);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

} // namespace qemu
