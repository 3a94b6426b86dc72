#include "tools/mbsim/scenario/scenario_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "tools/mbsim/error/error.h"

namespace mbsim {

namespace {

std::string WithoutJsonPrefix(const std::string& what) {
  const size_t end = what.find("] ");
  return what.starts_with("[json.exception.") && end != std::string::npos ? what.substr(end + 2)
                                                                          : what;
}

} // namespace

Scenario ReadScenarioText(std::string_view text, const std::string& name,
                          const std::filesystem::path& base) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    // A syntax error, and equally a number too large for a double (which the library reports as
    // out of range): both are faults of the file's text.
    throw FileError(name, "malformed JSON: " + WithoutJsonPrefix(error.what()));
  }
  try {
    return ParseScenario(document, base);
  } catch (const Error& error) {
    throw error.InFile(name);
  } catch (const nlohmann::json::exception& error) {
    // The schema admits only what the mapping reads; should the two ever disagree, the user still
    // learns which file holds what the mapping could not take.
    throw FileError(name, WithoutJsonPrefix(error.what()));
  }
}

Scenario LoadScenario(const std::string& path) {
  if (path.empty()) {
    return DefaultScenario();
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw FileError(path, "a directory, not a scenario file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw FileError(path, "cannot open the scenario file");
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw FileError(path, "cannot read the scenario file");
  }
  return ReadScenarioText(text, path, std::filesystem::path(path).parent_path());
}

} // namespace mbsim
