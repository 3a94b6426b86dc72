/*
 * Finds the quotient from the top bit down with shifts and subtractions, since a 64-bit division
 * here could call the very helpers built on it.
 */
#include "peim/support/ia32/int64_helpers.h"

UnsignedDivision DivideU64(UINT64 dividend, UINT64 divisor) {
  UnsignedDivision result = {0, 0};
  if (divisor == 0) {
    result.Quotient = ~static_cast<UINT64>(0);
    result.Remainder = dividend;
    return result;
  }
  for (int bit = 63; bit >= 0; --bit) {
    result.Remainder = (result.Remainder << 1) | ((dividend >> bit) & 1);
    if (result.Remainder >= divisor) {
      result.Remainder -= divisor;
      result.Quotient |= static_cast<UINT64>(1) << bit;
    }
  }
  return result;
}
