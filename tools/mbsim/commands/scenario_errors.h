// Runs a command's work on a scenario so that whatever goes wrong past reading the files is the
// scenario's: an error that names no file is about it, as is a platform the board cannot build or
// whose startup ACM halts it.
#pragma once

#include <stdexcept>
#include <string>

#include "sim/bootguard/boot_guard_board.h"
#include "tools/mbsim/error/error.h"

namespace mbsim {

// The scenario's name in messages: its path, or the built-in platform's name without one.
inline std::string ScenarioName(const std::string& scenario_path) {
  return scenario_path.empty() ? "built-in scenario" : scenario_path;
}

template <typename Work> auto AsScenarioErrors(const std::string& scenario_path, Work&& work) {
  const std::string name = ScenarioName(scenario_path);
  try {
    return work();
  } catch (const Error& error) {
    throw error.InFile(name);
  } catch (const sim::PlatformHalted& error) {
    throw FileError(name, error.what(), Failure::Halted);
  } catch (const std::invalid_argument& error) {
    throw FileError(name, std::string("the platform cannot be built: ") + error.what());
  }
}

} // namespace mbsim
