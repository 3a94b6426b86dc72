// The options of the default command, `mbsim [SCENARIO]`: the scenario, a flash image and the
// files to write. Each option is a field here and one line of AddRunOptions.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace mbsim {

struct RunOptions {
  std::string scenario_path; // empty: the built-in platform
  std::string flash_path;
  std::string json_path;
  std::string eventlog_path;
  std::string sha1_log_path;
  std::string trace_path;
  std::string export_flash_path; // the flash as built, written before the boots run
  std::string hob_dump_path;     // the run as a HOB-list dump (docs/hob-dump.md)
  // Not run: the QEMU platform's configuration for the scenario (docs/qemu.md) written here.
  std::string qemu_config_path;
};

// Registers every option of the simulation on app, the top-level command line.
void AddRunOptions(CLI::App& app, RunOptions& options);

} // namespace mbsim
