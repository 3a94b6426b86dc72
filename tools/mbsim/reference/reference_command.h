// `mbsim reference [SCENARIO] --flash ROM --output FILE`: the reference values of a firmware
// release (reference_values.h) without booting anything but the simulator: the ROM file runs on
// the platform the scenario describes, and the log of that boot, with the configuration's own
// measurements, gives per bank PCRs 0 to 7 and the events that produce them.
#pragma once

#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/mbsim/commands/command.h"

namespace mbsim {

struct ReferenceOptions {
  std::string scenario_path; // empty: the built-in platform
  std::string flash_path;
  std::string output_path;
};

// Writes the file and prints its PCR values; throws an mbsim::Error naming the scenario when its
// simulated boot does not replay (a reference must stand on a boot that does), and the ROM or the
// output file when they cannot be used.
int WriteReference(const ReferenceOptions& options, std::ostream& out);

Command AddReferenceCommand(CLI::App& parent);

} // namespace mbsim
