// Turns a scenario into the board's configuration: the flash (built, or a flash image), the Boot
// Guard registers, the startup ACM and the Boot Guard structures the board builds into its flash.
#pragma once

#include <optional>
#include <vector>

#include "sim/board/board_config.h"
#include "tools/mbsim/scenario/scenario.h"

namespace mbsim {

// image: the flash image's bytes, which then supply the whole flash (taken, not copied, from a
// caller that moves them in). Throws an mbsim::Error
// (pointer /flash) when the image does not fit the scenario's flash size, (pointer
// /firmware_descriptor or /descriptor_pointer_hob) when a raw descriptor's bytes do not fit, and
// (pointer /boot_guard) when a startup ACM, the Boot Guard structures or a computed digest's IBB
// segments do not fit the flash.
sim::BoardConfig BuildBoardConfig(const Scenario& scenario,
                                  std::optional<std::vector<uint8_t>> image);

} // namespace mbsim
