#include "platforms/qemu/platform_boot.h"

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu {

void RunPlatformBoot() {
  console::Text("mb: platform start\n");
  ExitQemu(ExitCode::BootComplete);
}

} // namespace qemu
