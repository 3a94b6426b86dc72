// RomStart: the platform's C++ entry, called by the reset code on the platform stack.

#include "platforms/qemu/exceptions.h"
#include "platforms/qemu/memory_helpers.h"
#include "platforms/qemu/platform_boot.h"

extern "C" uint8_t BssStart[];
extern "C" uint8_t BssEnd[];

extern "C" [[noreturn]] void RomStart() {
  memset(BssStart, 0, static_cast<size_t>(BssEnd - BssStart));
  qemu::InstallIdt();
  qemu::RunPlatformBoot();
}
