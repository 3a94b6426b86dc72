// 64-by-32-bit unsigned division, exact for every dividend, done as two 32-bit divisions: the high
// word first, then its remainder joined with the low word. On 32-bit x86 each is one DIV, so the
// module needs no 64-bit division helper and its deepest stack path no helper frames.
#pragma once

#include "peim/base/efi_types.h"

// (high:low) / divisor for high < divisor, whose quotient fits in 32 bits.
inline UINT32 DivideStep(UINT32 high, UINT32 low, UINT32 divisor, UINT32* remainder) {
#if defined(__i386__)
  UINT32 quotient;
  __asm__("divl %[divisor]"
          : "=a"(quotient), "=d"(*remainder)
          : "a"(low), "d"(high), [divisor] "rm"(divisor));
  return quotient;
#else
  const UINT64 dividend = (static_cast<UINT64>(high) << 32) | low;
  *remainder = static_cast<UINT32>(dividend % divisor);
  return static_cast<UINT32>(dividend / divisor);
#endif
}

// divisor must not be 0.
inline UINT64 DivideU64ByU32(UINT64 dividend, UINT32 divisor) {
  UINT32 remainder;
  const UINT32 high = DivideStep(0, static_cast<UINT32>(dividend >> 32), divisor, &remainder);
  const UINT32 low = DivideStep(remainder, static_cast<UINT32>(dividend), divisor, &remainder);
  return (static_cast<UINT64>(high) << 32) | low;
}
