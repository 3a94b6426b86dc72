// The console line the ROM prints for a refused hand-off, through the host seams.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platforms/qemu/handoff/handoff_error.h"
#include "platforms/qemu/host/rom_host_seams.h"

namespace qemu_test {

// "" when nothing is refused; the printed line otherwise, which must end the run as a platform
// error.
inline std::string RefusalLine(const qemu::HandoffError& error) {
  if (!error) {
    return "";
  }
  try {
    qemu::RefuseHandoff(error);
  } catch (const RomExit& exit) {
    EXPECT_EQ(exit.code, qemu::ExitCode::PlatformError);
    return exit.what();
  }
  ADD_FAILURE() << "RefuseHandoff returned";
  return "";
}

} // namespace qemu_test
