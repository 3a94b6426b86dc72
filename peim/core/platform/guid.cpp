/*
 * Tests two GUIDs for equality over their 16 raw bytes.
 */
#include "core/platform/efi_types.h"
#include "support/memory.h"

bool GuidEquals(const EFI_GUID& a, const EFI_GUID& b) { return CompareMem(&a, &b, 16) == 0; }
