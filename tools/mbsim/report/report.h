// What mbsim tells of a simulation: the human report, the JSON report, the exported logs and
// the register trace.
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/mbsim/scenario/scenario.h"
#include "tools/mbsim/simulation/simulation.h"

namespace mbsim {

void PrintReport(std::ostream& out, const Scenario& scenario, const Simulation& simulation);
// The last line of the human report: "Replay: matches", the mismatches, or the TPM failure.
std::string VerdictLine(const Simulation& simulation);
nlohmann::json ReportJson(const Scenario& scenario, const Simulation& simulation);

// The TCG PC Client crypto-agile log and the SHA-1 log of the simulation's event log.
std::vector<uint8_t> CryptoAgileLog(const Simulation& simulation);
std::vector<uint8_t> Sha1Log(const Simulation& simulation);
// One line per access: virtual time in microseconds and ticks, kind, address, width,
// direction, value.
void WriteTrace(std::ostream& out, const Simulation& simulation, uint64_t tsc_hz);

} // namespace mbsim
