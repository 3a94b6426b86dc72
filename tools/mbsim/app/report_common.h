// Facts that both reports tell alike.
#pragma once

#include <string>

#include "sim/board/boot_result.h"

namespace mbsim {

std::string PassName(sim::DispatchPass pass); // "in place", "memory"
std::string BootModeName(sim::BootKind kind); // "normal", "s3_resume"
// The name of a HOB the boot left: a GUID HOB's name, or its HOB type.
std::string HobName(const sim::HobRecord& hob);

} // namespace mbsim
