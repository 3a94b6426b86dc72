// GUID comparison for the module's lookups of PPIs, HOBs and hash instances.
#pragma once

#include "peim/base/efi_types.h"

// Compares all 16 bytes.
bool GuidEquals(const EFI_GUID& a, const EFI_GUID& b);
