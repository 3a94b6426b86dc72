// The default command, `mbsim [SCENARIO.json]`: runs the module through the boots of a scenario.
#pragma once

#include "tools/mbsim/commands/command.h"

namespace mbsim {

Command AddSimulationCommand(CLI::App& app);

} // namespace mbsim
