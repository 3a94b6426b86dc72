// mbsim's exit statuses, the same for every command (docs/scenario.md, docs/hob-dump.md).
#pragma once

namespace mbsim {

inline constexpr int kExitMatches = 0;  // the replay matches, or the report shows why nothing is
                                        // compared (a TPM failure, no TPM measured)
inline constexpr int kExitBadInput = 1; // scenario, flash image, dump, log or output file unusable
inline constexpr int kExitHalted = 2;   // the platform stopped before the module ran
inline constexpr int kExitMismatch = 3; // replay mismatches or simulator-detected faults

} // namespace mbsim
