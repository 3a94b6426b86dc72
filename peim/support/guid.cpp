/*
 * Compares GUIDs as raw memory, which works because their fields leave no padding.
 */
#include "peim/support/guid.h"

#include "peim/support/memory.h"

bool GuidEquals(const EFI_GUID& a, const EFI_GUID& b) { return CompareMem(&a, &b, 16) == 0; }
