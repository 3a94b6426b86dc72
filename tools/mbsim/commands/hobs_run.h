// `mbsim hobs DUMP...` as the command line asks for it: the dumps, read boot after boot in the
// order given, and the files to write. RunHobs returns the exit status (kExitMatches,
// kExitMismatch, or kExitBadInput for an unusable dump or output file), so that tests drive it
// without a process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace mbsim {

struct HobsOptions {
  std::vector<std::string> dump_paths;
  std::string json_path;
  std::string eventlog_path;
  std::string sha1_log_path;
};

int RunHobs(const HobsOptions& options, std::ostream& out, std::ostream& err);

} // namespace mbsim
