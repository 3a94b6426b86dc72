// The scenario reader's one entry point: the text of a scenario file becomes a Scenario, or an
// mbsim::Error that names the file, whatever the JSON library or the scenario mapping throws.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/mbsim/scenario/scenario.h"

namespace mbsim {

// name: the file as the user gave it; base: the folder its relative paths start from.
Scenario ReadScenarioText(std::string_view text, const std::string& name,
                          const std::filesystem::path& base);

// Reads the file at path; an empty path gives the built-in scenario.
Scenario LoadScenario(const std::string& path);

} // namespace mbsim
