// The register-level trace of a simulated run as text: one line per access with its virtual time
// in microseconds, its kind, address, width, direction and value.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "sim/machine.h"

namespace mbsim {

void WriteTrace(std::ostream& out, const std::vector<sim::Access>& trace, uint64_t tsc_hz);

} // namespace mbsim
