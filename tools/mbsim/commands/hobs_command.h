// `mbsim hobs DUMP... [--json OUT] [--eventlog OUT] [--sha1-log OUT]`: reads HOB-list dumps of
// real boots (docs/hob-dump.md), lists the module's events, exports the log and replays it
// against the PCR values of the last boot.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/mbsim/commands/command.h"

namespace mbsim {

// The dumps, read boot after boot in the order given, and the files to write.
struct HobsOptions {
  std::vector<std::string> dump_paths;
  std::string json_path;
  std::string eventlog_path;
  std::string sha1_log_path;
};

// The exit status of the verdict (kExitMatches or kExitMismatch); throws an mbsim::Error for an
// unusable dump or output file. Tests drive it without a process, through ExitOnError as main
// does.
int RunHobs(const HobsOptions& options, std::ostream& out);

Command AddHobsCommand(CLI::App& parent);

} // namespace mbsim
