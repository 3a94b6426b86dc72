/*
 * Runs mbsim commands inside the test process and supplies the scenarios that tests loop over. A
 * run captures its output and errors in string streams and returns them with the exit code, so a
 * test can check all three without starting a program. Scenarios come either from the example
 * folder, by file name, or as JSON text that is first written to a scratch directory. A
 * ScenarioCase holds a test name, then an example name or inline JSON; with both empty it stands
 * for the built-in scenario.
 */
#include "tests/tools/mbsim/run_helpers.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/mbsim/commands/exit_on_error.h"

namespace mbsim_test {

RunOutput Run(const mbsim::RunOptions& options) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = mbsim::ExitOnError(err, [&] { return mbsim::RunScenario(options, out); });
  return {code, out.str(), err.str()};
}

RunOutput RunHobs(const mbsim::HobsOptions& options) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = mbsim::ExitOnError(err, [&] { return mbsim::RunHobs(options, out); });
  return {code, out.str(), err.str()};
}

RunOutput RunText(const eventlog_test::ScratchDirectory& directory, const std::string& text,
                  mbsim::RunOptions options) {
  const auto path = directory.Write("scenario.json", {text.begin(), text.end()});
  // options is a by-value copy, so the caller's own options stay as they were; a scenario path
  // already set in them is replaced.
  options.scenario_path = path.string();
  return Run(options);
}

// Trailing newlines are dropped first, so "a\nb\n\n" gives "b". Text without an inner newline
// comes back whole, and empty text gives an empty string.
std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') {
    trimmed.pop_back();
  }
  const size_t newline = trimmed.rfind('\n');
  return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

std::vector<std::string> ExampleScenarios(const std::set<std::string>& excluded) {
  std::vector<std::string> names;
  // The iterator does not enter subfolders, so an example such as "qemu/default" is not listed,
  // though ExamplePath still resolves it.
  for (const auto& entry : std::filesystem::directory_iterator(MBSIM_SCENARIO_DIR)) {
    if (entry.path().extension() == ".json" && !excluded.contains(entry.path().stem().string())) {
      names.push_back(entry.path().stem().string());
    }
  }
  // Directory order is unspecified; sorting keeps the order of the cases stable between machines.
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path ExamplePath(const std::string& name) {
  return std::filesystem::path(MBSIM_SCENARIO_DIR) / (name + ".json");
}

std::vector<ScenarioCase> ExampleCases() {
  std::vector<ScenarioCase> cases = {{"BuiltIn", "", ""}};
  for (const std::string& name : ExampleScenarios()) {
    cases.push_back({name, name, ""});
  }
  return cases;
}

// Each case begins with a normal boot, so that every resume has an earlier boot to follow. The
// cases vary whether the TPM state was saved, and which parts of the platform are present.
std::vector<ScenarioCase> S3Cases() {
  return {
      {"S3StateSaved", "", R"({"boots": [{"mode": "normal"}, {"mode": "s3_resume"}]})"},
      {"S3StateSavedWithoutBootGuard", "",
       R"({"boot_guard": {"present": false},
           "boots": [{"mode": "normal"}, {"mode": "s3_resume"}]})"},
      {"S3StateLostWithoutBootGuard", "",
       R"({"boot_guard": {"present": false},
           "boots": [{"mode": "normal"}, {"mode": "s3_resume", "tpm_state_saved": false}]})"},
      {"S3StateLostWithoutCryptoService", "",
       R"({"crypto": {"present": false},
           "boots": [{"mode": "normal"}, {"mode": "s3_resume", "tpm_state_saved": false}]})"},
      {"S3StateLostThenSavedOverCrb", "",
       R"({"tpm": {"interface": "crb"},
           "boots": [{"mode": "normal"}, {"mode": "s3_resume", "tpm_state_saved": false},
                     {"mode": "s3_resume"}]})"},
      {"S3AfterABankChange", "",
       R"({"tpm": {"banks": ["sha1", "sha256"]}, "tokens": {"active_hash_mask": ["sha256"]},
           "boots": [{"mode": "normal"}, {"mode": "s3_resume"}]})"},
      {"TwoS3Resumes", "",
       R"({"boots": [{"mode": "normal"}, {"mode": "s3_resume"}, {"mode": "s3_resume"}]})"},
  };
}

// Covers both directions of disagreement: the active mask names sha256 while the TPM has only
// sha1, and the mask holds sha384 alone while the TPM has other banks.
std::vector<ScenarioCase> BankCoverageCases() {
  return {
      {"LogBankTheTpmHasNotAllocated", "",
       R"({"tpm": {"banks": ["sha1"]}, "tokens": {"active_hash_mask": ["sha1", "sha256"]}})"},
      {"TpmBanksTheLogLacks", "", R"({"tokens": {"active_hash_mask": ["sha384"]}})"},
  };
}

} // namespace mbsim_test
