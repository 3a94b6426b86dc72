// What mbsim tells of a simulated run: the human report and the JSON report. Both tell the
// pipeline's log, PCRs and verdict, as mbsim hobs does, with what the simulator knows besides on
// top: dispatch times and PPIs, other modules' measurements, the TPM commands and the faults they
// met, the faults the simulator saw, lost extends and the virtual time.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/mbsim/scenario/scenario.h"
#include "tools/mbsim/simulation/simulation.h"

namespace mbsim {

void PrintReport(std::ostream& out, const Scenario& scenario, const Simulation& simulation);
// The last line of the human report: the pipeline's verdict line, or, when the last attempt has
// no PCR values to compare with, why the TPM gave none.
std::string VerdictLine(const Simulation& simulation);
nlohmann::json ReportJson(const Scenario& scenario, const Simulation& simulation);

} // namespace mbsim
