/*
 * Writes what a QEMU run of a scenario needs: the ROM's configuration to config_path and the start
 * settings to out. The scenario is read twice, as a checked Scenario and as plain JSON, because
 * QemuPlatformOf needs the values as well as which keys were written. An InputError ends as one
 * line on err and kExitBadInput.
 */
#include "tools/mbsim/qemu/qemu_config_command.h"

#include <fstream>
#include <iterator>

#include "tools/mbsim/app/input_error.h"
#include "tools/mbsim/app/run_options.h"
#include "tools/mbsim/app/scenario_error.h"
#include "tools/mbsim/app/scenario_file.h"
#include "tools/mbsim/qemu/qemu_config_text.h"
#include "tools/mbsim/qemu/qemu_platform.h"

namespace mbsim::qemu {

namespace {

// The scenario as written; LoadScenario has already read and checked it.
nlohmann::json ScenarioDocument(const std::string& path) {
  if (path.empty()) {
    // The built-in scenario has no document, so no key counts as written.
    return nlohmann::json::object();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw InputError(path + ": cannot read the scenario file");
  }
  return nlohmann::json::parse(text);
}

} // namespace

int WriteQemuConfig(const std::string& scenario_path, const std::string& config_path,
                    std::ostream& out, std::ostream& err) {
  const std::string name = scenario_path.empty() ? "built-in scenario" : scenario_path;
  try {
    const Scenario scenario = LoadScenario(scenario_path);
    QemuPlatform platform;
    try {
      platform = QemuPlatformOf(ScenarioDocument(scenario_path), scenario);
    } catch (const ScenarioError& error) {
      throw InputError(name + ": " + error.what());
    }
    // Opened after the platform is worked out, so a scenario that fails before this leaves an
    // existing file as it was.
    std::ofstream file(config_path, std::ios::binary);
    file << RomConfigText(platform);
    // Closing flushes the buffered text; the test comes after it so that a write that fails only
    // at the flush is noticed too.
    file.close();
    if (!file) {
      throw InputError(config_path + ": cannot write the QEMU platform's configuration");
    }
    out << QemuSettingsText(platform);
    return kExitMatches;
  } catch (const InputError& error) {
    err << "mbsim: " << error.what() << "\n";
  }
  return kExitBadInput;
}

} // namespace mbsim::qemu
