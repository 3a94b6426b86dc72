// mbsim's scenario reader on any text, and the board configuration built from what it accepts:
// every refusal is mbsim's own error naming the file, never a library exception, an abort or a
// sanitizer report; an accepted scenario builds a board configuration or is refused as mbsim
// refuses it (an mbsim::Error, or a platform that cannot be built).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/platform_setup.h"
#include "tools/mbsim/scenario/scenario_file.h"

namespace {

const std::string kName = "fuzz.json";

// The scenario the text describes, or none when mbsim refuses it. No scenario is made before the
// reader's: a default one would build its Boot Guard structures for nothing.
std::optional<mbsim::Scenario> Read(std::string_view text) {
  try {
    return mbsim::ReadScenarioText(text, kName, "/nonexistent");
  } catch (const mbsim::Error& error) {
    MB_FUZZ_CHECK(std::string_view(error.what()).starts_with(kName + ": "),
                  "a refusal that does not name the file");
    return std::nullopt;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<mbsim::Scenario> scenario =
      Read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!scenario) {
    return 0;
  }
  try {
    mbsim::BuildBoardConfig(*scenario, std::nullopt);
  } catch (const mbsim::Error&) {
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
