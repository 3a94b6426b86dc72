// The host side of the ROM's console and exit, for the tests of the ROM's sources: the console
// text is collected, and ending the QEMU run throws RomExit with that text.
#pragma once

#include <stdexcept>
#include <string>

#include "platforms/qemu/debug_exit.h"

namespace qemu_test {

struct RomExit : std::runtime_error {
  RomExit(qemu::ExitCode code, const std::string& console)
      : std::runtime_error(console), code(code) {}
  qemu::ExitCode code;
};

// The console text since the last call.
std::string TakeConsole();

} // namespace qemu_test
