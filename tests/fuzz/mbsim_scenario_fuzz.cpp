// mbsim's scenario reader on any text, and the board configuration built from what it accepts:
// every refusal is mbsim's own error naming the file, never a library exception, an abort or a
// sanitizer report; an accepted scenario builds a board configuration or is refused as mbsim
// refuses it (an mbsim::Error, or a platform that cannot be built).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "tools/mbsim/error/error.h"
#include "tools/mbsim/scenario/platform_setup.h"
#include "tools/mbsim/scenario/scenario_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string name = "fuzz.json";
  mbsim::Scenario scenario;
  try {
    scenario = mbsim::ReadScenarioText(text, name, "/nonexistent");
  } catch (const mbsim::Error& error) {
    MB_FUZZ_CHECK(std::string_view(error.what()).starts_with(name + ": "),
                  "a refusal that does not name the file");
    return 0;
  }
  try {
    mbsim::BuildBoardConfig(scenario, std::nullopt);
  } catch (const mbsim::Error&) {
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
