// A HOB list laid out from its HOBs, as a platform's memory holds it: each HOB's header, its Name
// for a GUID HOB, its data, one after the other. The dump writer prints these bytes; a simulated
// boot's record takes the list's length and the address its PHIT gives.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/board/boot_result.h"
#include "tools/mbsim/dump/hob_dump.h"

namespace mbsim {

std::vector<uint8_t> HobListBytes(const std::vector<sim::HobRecord>& hobs);

// The list of these HOBs at the address where the PHIT's EfiEndOfHobList puts its end-of-list
// HOB (0 without a PHIT).
DumpHobList HobListOf(std::vector<sim::HobRecord> hobs);

} // namespace mbsim
