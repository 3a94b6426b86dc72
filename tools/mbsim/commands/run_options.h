// The simulation as the command line asks for it: the scenario, a flash image and the files to
// write. RunScenario does everything the `mbsim [SCENARIO]` command does and returns its exit
// status, so that tests drive it without a process.
#pragma once

#include <ostream>
#include <string>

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
};

// Exit statuses.
inline constexpr int kExitMatches = 0;  // the replay matches, or a TPM failure was reported
inline constexpr int kExitBadInput = 1; // scenario, flash image or output file unusable
inline constexpr int kExitHalted = 2;   // the platform stopped before the module ran
inline constexpr int kExitMismatch = 3; // replay mismatches or simulator-detected faults

int RunScenario(const RunOptions& options, std::ostream& out, std::ostream& err);

} // namespace mbsim
