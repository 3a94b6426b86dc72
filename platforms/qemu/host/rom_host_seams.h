// The host side of the ROM's console, exit and reset, for the tests of the ROM's sources: the
// console text is collected, and ending the QEMU run throws RomExit, a platform reset RomReset,
// with that text.
#pragma once

#include <stdexcept>
#include <string>

#include "pi/pei_services.h"
#include "platforms/qemu/debug_exit.h"

namespace qemu_test {

struct RomExit : std::runtime_error {
  RomExit(qemu::ExitCode code, const std::string& console)
      : std::runtime_error(console), code(code) {}
  qemu::ExitCode code;
};

struct RomReset : std::runtime_error {
  RomReset(pi::ResetType type, const std::string& console)
      : std::runtime_error(console), type(type) {}
  pi::ResetType type;
};

// The console text since the last call.
std::string TakeConsole();

} // namespace qemu_test
