// `mbsim hobs DUMP... [--json OUT] [--eventlog OUT] [--sha1-log OUT]`: reads HOB-list dumps of
// real boots (docs/hob-dump.md), lists the module's events, exports the log and replays it
// against the PCR values of the last boot.
#pragma once

#include "tools/mbsim/commands/command.h"

namespace mbsim {

Command AddHobsCommand(CLI::App& parent);

} // namespace mbsim
