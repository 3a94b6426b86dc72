// Portable 64-bit division, the body of the IA-32 division helpers the compiler calls.
#pragma once

#include "peim/base/efi_types.h"

struct UnsignedDivision {
  UINT64 Quotient;
  UINT64 Remainder;
};

// Shift-and-subtract division; a divisor of 0 gives an all-ones quotient and the dividend as
// remainder rather than a trap.
UnsignedDivision DivideU64(UINT64 dividend, UINT64 divisor);
