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

RunOutput RunText(const eventlog_test::ScratchDirectory& directory, const std::string& text,
                  mbsim::RunOptions options) {
  const auto path = directory.Write("scenario.json", {text.begin(), text.end()});
  options.scenario_path = path.string();
  return Run(options);
}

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
  for (const auto& entry : std::filesystem::directory_iterator(MBSIM_SCENARIO_DIR)) {
    if (entry.path().extension() == ".json" && !excluded.contains(entry.path().stem().string())) {
      names.push_back(entry.path().stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path ExamplePath(const std::string& name) {
  return std::filesystem::path(MBSIM_SCENARIO_DIR) / (name + ".json");
}

} // namespace mbsim_test
