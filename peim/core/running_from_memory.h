// Set to 1 in exactly one place, when RegisterForShadow reports that this dispatch runs the
// memory copy of the module; 0 in the image.
#pragma once

#include "peim/base/efi_types.h"
#include "peim/base/module_data.h"

extern UINT8 RunningFromMemory;
