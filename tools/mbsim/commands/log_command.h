// `mbsim log FILE [--json OUT]`: prints a crypto-agile event log and the PCR values its replay
// gives, and writes them as JSON.
#pragma once

#include "tools/mbsim/commands/command.h"

namespace mbsim {

Command AddLogCommand(CLI::App& parent);

} // namespace mbsim
