// Turns a scenario into the board's configuration: the flash (built, or a flash image), the Boot
// Guard registers and the startup ACM, which the board reaches through its hooks.
#pragma once

#include <optional>
#include <stdexcept>
#include <vector>

#include "sim/board/board_config.h"
#include "tools/mbsim/app/scenario.h"

namespace mbsim {

// The startup ACM could not run on this platform (missing or broken structures, a TPM that
// refuses it): a processor would not boot.
class PlatformHalted : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// image: the flash image's bytes, which then supply the whole flash. Throws ScenarioError
// (pointer /flash) when the image does not fit the scenario's flash size.
sim::BoardConfig BuildBoardConfig(const Scenario& scenario,
                                  const std::optional<std::vector<uint8_t>>& image);

} // namespace mbsim
