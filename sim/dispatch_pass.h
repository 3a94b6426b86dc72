// The two dispatches of the module in a normal boot: in place from flash, and from its memory copy.
#pragma once

#include <cstdint>

namespace sim {

enum class DispatchPass : uint8_t { InPlace, Memory };

} // namespace sim
