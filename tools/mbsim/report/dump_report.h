// What `mbsim hobs` tells of the boots of HOB-list dumps: the human report, ending in the
// pipeline's verdict line, and the JSON report, whose events, PCRs and replay keys are those of a
// simulated run's report.
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

#include "tools/mbsim/replay/log_replay.h"

namespace mbsim {

void PrintDumpReport(std::ostream& out, const LogReplay& replay);
nlohmann::json DumpReportJson(const LogReplay& replay);

} // namespace mbsim
