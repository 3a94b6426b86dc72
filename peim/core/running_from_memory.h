// Set to 1 in exactly one place, when RegisterForShadow reports that this dispatch runs the
// memory copy of the module; 0 in the image.
#pragma once

#include "core/platform/efi_types.h"
#include "core/platform/module_data.h"

extern UINT8 RunningFromMemory;
