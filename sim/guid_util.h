// The text form of GUIDs for the simulator and its reports.
#pragma once

#include <string>

#include "pi/base.h"

namespace sim {
// The registry form, for example 7DCE671B-C223-446A-A705-ED637AAF6771.
std::string GuidToString(const pi::Guid& guid);
} // namespace sim
