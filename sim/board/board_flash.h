// The board's flash image. The board builds it once, when it is made, from its configuration, and
// maps it; nothing writes it afterwards, and the startup ACM reads these same bytes at every
// power-on. In order: a flash image's bytes at the top, the Boot Guard structures, the descriptors
// and the descriptor pointer, then the IBB digests the Boot Policy Manifest takes over that
// finished flash.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board/board_config.h"

namespace sim {

// The bytes that end at 0xFFFFFFFF. Throws std::invalid_argument when the contents do not fit the
// flash.
std::vector<uint8_t> BuildFlashImage(const BoardConfig& config);
// The same into image, whose storage is reused: a caller that builds many flashes, one after the
// other, allocates one.
void BuildFlashImage(const BoardConfig& config, std::vector<uint8_t>& image);

} // namespace sim
