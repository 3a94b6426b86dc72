// Memory helpers of the module: no standard library is available to it.
#pragma once

#include "peim/base/efi_types.h"

// Overlap-safe copy.
void CopyMem(void* destination, const void* source, UINTN length);
void SetMem(void* buffer, UINTN length, UINT8 value);
void ZeroMem(void* buffer, UINTN length);
// Negative, zero or positive as the first differing byte of a is below, equal to or above b's.
INTN CompareMem(const void* a, const void* b, UINTN length);
bool IsZeroBuffer(const void* buffer, UINTN length);
// Number of characters before the first NUL, at most maxLength.
UINTN AsciiStrnLen(const CHAR8* text, UINTN maxLength);
