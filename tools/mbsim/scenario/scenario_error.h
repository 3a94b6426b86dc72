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
  // The same error seen from the value that holds this one at token (a key or an index).
  ScenarioError Within(const std::string& token) const;

private:
  std::string pointer_;
  std::string problem_;
};

// A JSON pointer one step further: to the value at key (escaped as RFC 6901 asks) or at index.
std::string ChildPointer(const std::string& pointer, const std::string& key);
std::string ChildPointer(const std::string& pointer, size_t index);

} // namespace mbsim
