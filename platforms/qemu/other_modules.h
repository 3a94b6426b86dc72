#pragma once

// What the board's other modules do after the memory dispatch: measure the configured data
// through MeasurementPpi.

#include "platforms/qemu/config/platform_config.h"

namespace qemu {

void MeasureConfiguredData(const PlatformConfig& config);

} // namespace qemu
