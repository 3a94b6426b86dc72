// The default command, `mbsim [SCENARIO.json]`: runs the module through the boots of a scenario.
#pragma once

#include <ostream>

#include "tools/mbsim/commands/command.h"
#include "tools/mbsim/commands/run_options.h"

namespace mbsim {

// Everything the command does; the exit status of the run (kExitMatches or kExitMismatch), or an
// mbsim::Error for an unusable scenario, flash image or output file and for a platform that
// halted. Tests drive it without a process, through ExitOnError as main does.
int RunScenario(const RunOptions& options, std::ostream& out);

Command AddSimulationCommand(CLI::App& app);

} // namespace mbsim
