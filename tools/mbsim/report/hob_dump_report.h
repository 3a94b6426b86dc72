// What `mbsim hobs` tells of the boots of HOB-list dumps: the human report, its verdict line and
// the JSON report, whose events, PCRs and replay keys are those of a simulated run's report.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/mbsim/replay/hob_dump_replay.h"

namespace mbsim {

void PrintDumpReport(std::ostream& out, const DumpReplay& replay);
// The last line of the human report: "Replay: matches", the mismatches, or why nothing was
// compared.
std::string DumpVerdictLine(const DumpReplay& replay);
nlohmann::json DumpReportJson(const DumpReplay& replay);

} // namespace mbsim
