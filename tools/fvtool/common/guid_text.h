// GUIDs in their registry form (8-4-4-4-12 hexadecimal digits), for options and listings.
#pragma once

#include <string>
#include <string_view>

#include "pi/base.h"

namespace fvtool {

std::string GuidText(const pi::Guid& guid);
// Throws std::invalid_argument for anything but the registry form.
pi::Guid ParseGuid(std::string_view text);

// The name of a GUID this tool knows (file systems, the configuration PPIs, the module's file),
// or its registry form.
std::string GuidName(const pi::Guid& guid);

} // namespace fvtool
