/*
 * Composes what() as "pointer: problem", or the problem alone when the pointer is empty.
 */
#include "tools/mbsim/app/scenario_error.h"

namespace mbsim {

// The base is built first, from both strings, before they are moved away.
ScenarioError::ScenarioError(std::string pointer, std::string problem)
    : std::runtime_error(pointer.empty() ? problem : pointer + ": " + problem),
      pointer_(std::move(pointer)), problem_(std::move(problem)) {}

} // namespace mbsim
