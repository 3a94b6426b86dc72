// RomStart: the platform's C++ entry, called by the reset code on the platform stack.

#include "platforms/qemu/debug_console.h"
#include "platforms/qemu/debug_exit.h"
#include "platforms/qemu/exceptions.h"
#include "platforms/qemu/platform_boot.h"

extern "C" uint8_t BssStart[];
extern "C" uint8_t BssEnd[];

extern "C" [[noreturn]] void RomStart() {
  for (uint8_t* byte = BssStart; byte != BssEnd; ++byte) {
    *byte = 0;
  }
  qemu::InstallIdt();
  qemu::RunPlatformBoot();
}
