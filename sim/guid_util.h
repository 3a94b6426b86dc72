// Comparison and text form of EFI_GUID for the simulator and its reports.
#pragma once

#include <string>

#include "peim/base/efi_types.h"

bool operator==(const EFI_GUID& a, const EFI_GUID& b);

namespace sim {
// The registry form, for example 7DCE671B-C223-446A-A705-ED637AAF6771.
std::string GuidToString(const EFI_GUID& guid);
} // namespace sim
