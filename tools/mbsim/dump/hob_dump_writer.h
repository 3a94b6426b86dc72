// Dumped-boot records written as the HOB-list dump a platform prints (docs/hob-dump.md), so that
// `mbsim hobs` reads them as it reads a real board's: `mbsim --hob-dump FILE` writes a simulated
// run's records with it.
#pragma once

#include <ostream>
#include <vector>

#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

// Each boot's boot line (its number and boot mode), dispatches, status codes, tokens, HOB list,
// PCR values and end line when it has an end code. Statuses are written in the
// IA-32 form.
void WriteHobDump(std::ostream& out, const std::vector<DumpedBoot>& boots);

} // namespace mbsim
