// The platform's one way to give up: a message on the console, then the QEMU exit. Built for the
// host as well, where the console and the exit are the host seams.
#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {

void PlatformFailure(const char* text) {
  console::Text("qemurom: error ");
  console::Text(text);
  console::Char('\n');
  ExitQemu(ExitCode::PlatformError);
}

} // namespace qemu
