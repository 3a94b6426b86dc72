/*
 * Turns a scenario into the QEMU platform that realises it, writes that platform's ROM
 * configuration to a file and prints the start settings to the given stream. The platform is
 * derived from two readings of the same file: the checked Scenario and the raw JSON document. The
 * settings are printed only after the file was written without error.
 */
#include "tools/mbsim/commands/qemu_config_command.h"

#include <fstream>
#include <iterator>

#include "tools/mbsim/commands/exit_status.h"
#include "tools/mbsim/commands/scenario_errors.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/qemu/qemu_config_text.h"
#include "tools/mbsim/qemu/qemu_platform.h"
#include "tools/mbsim/scenario/scenario_file.h"

namespace mbsim::qemu {

namespace {

// The scenario as written; LoadScenario has already read and checked it.
nlohmann::json ScenarioDocument(const std::string& path) {
  if (path.empty()) {
    return nlohmann::json::object();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw FileError(path, "cannot read the scenario file");
  }
  return nlohmann::json::parse(text);
}

} // namespace

int WriteQemuConfig(const std::string& scenario_path, const std::string& config_path,
                    std::ostream& out) {
  const std::string name = ScenarioName(scenario_path);
  const Scenario scenario = LoadScenario(scenario_path);
  QemuPlatform platform;
  try {
    platform = QemuPlatformOf(ScenarioDocument(scenario_path), scenario);
  } catch (const Error& error) {
    throw error.InFile(name);
  }
  std::ofstream file(config_path, std::ios::binary);
  file << RomConfigText(platform);
  // Closing flushes the buffer, so the test below also catches a write that fails only then, as on
  // a full disk.
  file.close();
  if (!file) {
    throw FileError(config_path, "cannot write the QEMU platform's configuration");
  }
  out << QemuSettingsText(platform);
  return kExitMatches;
}

} // namespace mbsim::qemu
