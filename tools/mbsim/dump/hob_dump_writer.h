// `mbsim --hob-dump FILE`: a simulated run written as the HOB-list dump a platform prints
// (docs/hob-dump.md), one boot per attempt, so that `mbsim hobs` reads it as it reads a real
// board's.
#pragma once

#include <ostream>

#include "tools/mbsim/simulation/simulation.h"

namespace mbsim {

// Each attempt's boot mode, dispatches (stack 0: the simulator measures no stack), status codes,
// the tokens the board keeps, and its HOB list; the PCR values the run read from the TPM go
// with the last attempt. An attempt that a reset ended has no end line, and the attempt after
// it keeps its boot number.
void WriteHobDump(std::ostream& out, const Simulation& simulation);

} // namespace mbsim
