/*
 * Builds error locations outward as an exception climbs through the document: Within prepends one
 * escaped token per step, so "2", "banks" and "tpm" in turn give /tpm/banks/2.
 */
#include "tools/mbsim/scenario/scenario_error.h"

namespace mbsim {

// The base class is initialized first, so the message is composed before the strings are moved
// out.
ScenarioError::ScenarioError(std::string pointer, std::string problem)
    : std::runtime_error(pointer.empty() ? problem : pointer + ": " + problem),
      pointer_(std::move(pointer)), problem_(std::move(problem)) {}

ScenarioError ScenarioError::Within(const std::string& token) const {
  return ScenarioError(ChildPointer("", token) + pointer_, problem_);
}

std::string ChildPointer(const std::string& pointer, const std::string& key) {
  std::string escaped;
  for (char c : key) {
    if (c == '~') {
      escaped += "~0";
    } else if (c == '/') {
      escaped += "~1";
    } else {
      escaped += c;
    }
  }
  return pointer + "/" + escaped;
}

std::string ChildPointer(const std::string& pointer, size_t index) {
  return pointer + "/" + std::to_string(index);
}

} // namespace mbsim
