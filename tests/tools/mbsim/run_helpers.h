// Running mbsim's commands in-process on scenario text or files and on dumps, and the example
// scenarios.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/sim/eventlog/test_files.h"
#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/hobs_command.h"
#include "tools/mbsim/commands/simulation_command.h"

namespace mbsim_test {

struct RunOutput {
  int exit_code;
  std::string out;
  std::string err;
};

RunOutput Run(const mbsim::RunOptions& options);
// mbsim hobs with the options given.
RunOutput RunHobs(const mbsim::HobsOptions& options);
// Writes the scenario text to a file of the scratch directory and runs it.
RunOutput RunText(const eventlog_test::ScratchDirectory& directory, const std::string& text,
                  mbsim::RunOptions options = {});
// The last line of the human report.
std::string LastLine(const std::string& text);
// The example scenarios of scenarios/, by file name, but the one excluded.
std::vector<std::string> ExampleScenarios(const std::set<std::string>& excluded = {});
std::filesystem::path ExamplePath(const std::string& name);

// A scenario to run: an example of scenarios/ by name, or inline text.
struct ScenarioCase {
  std::string name;
  std::string example; // a scenario of scenarios/, or none
  std::string text;    // an inline scenario; neither: the built-in platform
};
// Every example scenario and the built-in platform.
std::vector<ScenarioCase> ExampleCases();
// S3 resumes that keep the TPM's state and that lose it, on the platforms where the module's
// fallback differs (with and without Boot Guard's startup ACM, without a crypto service, over CRB,
// after a bank change, two resumes in a row).
std::vector<ScenarioCase> S3Cases();
// Logs whose banks differ from those the TPM has allocated, as the module's rules leave them:
// "LogBankTheTpmHasNotAllocated" (the module keeps a configured SHA-256 bank the TPM supports but
// has not allocated, and logs its digests) and "TpmBanksTheLogLacks" (the platform wants SHA-384
// alone, which the TPM has not allocated, so the module keeps the TPM's SHA-1 and SHA-256 banks
// and never extends them).
std::vector<ScenarioCase> BankCoverageCases();

} // namespace mbsim_test
