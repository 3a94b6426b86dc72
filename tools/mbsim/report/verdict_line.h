// The verdict line that ends every report of the one pipeline, a simulated run's and mbsim hobs's
// alike: "Replay: matches", the malformations and mismatches, the TPM failure and what its
// records replay to, or why nothing was compared.
#pragma once

#include <string>

#include "sim/eventlog/tpm_comparison.h"
#include "tools/mbsim/replay/log_replay.h"

namespace mbsim {

std::string VerdictLine(const LogReplay& replay);
// What follows "Replay:" for a verdict: " matches", or its malformations and mismatches, a bank
// the log lacks among them.
std::string VerdictText(const eventlog::ReplayVerdict& verdict);

} // namespace mbsim
