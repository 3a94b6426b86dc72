// The error of a scenario that cannot be run: where in the document (a JSON pointer such as
// /tpm/banks/2, empty for the document itself) and what is wrong there.
#pragma once

#include <stdexcept>
#include <string>

namespace mbsim {

class ScenarioError : public std::runtime_error {
public:
  ScenarioError(std::string pointer, std::string problem);

  const std::string& pointer() const { return pointer_; }
  const std::string& problem() const { return problem_; }

private:
  std::string pointer_;
  std::string problem_;
};

} // namespace mbsim
