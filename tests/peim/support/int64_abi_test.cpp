// The IA-32 division, multiply and shift helpers, called with their own conventions. They exist
// only for 32-bit x86; elsewhere this suite checks the portable division they rest on.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "peim/support/ia32/int64_helpers.h"

#if defined(__i386__)
extern "C" {
// With stdcall the helper itself removes its 16 bytes of arguments from the stack. A declaration
// with another convention would leave the stack pointer wrong after each call.
uint64_t __attribute__((stdcall)) _aulldiv(uint64_t, uint64_t);
uint64_t __attribute__((stdcall)) _aullrem(uint64_t, uint64_t);
int64_t __attribute__((stdcall)) _alldiv(int64_t, int64_t);
int64_t __attribute__((stdcall)) _allrem(int64_t, int64_t);
int64_t __attribute__((stdcall)) _allmul(int64_t, int64_t);
}

namespace {

uint64_t CallShift(const char* which, uint64_t value, uint8_t count);

TEST(Int64AbiTest, DivisionHelpersMatchTheCompiler) {
  // The values lie on both sides of the 32-bit limit, so divisors with a zero and with a nonzero
  // high word both occur. The last two are negative when read as signed.
  const uint64_t values[] = {0, 1, 7, 1000000, 0xFFFFFFFFull, 0x100000000ull,
                             59760ull * 1000000, 0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull};
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      if (b == 0) {
        continue;
      }
      EXPECT_EQ(_aulldiv(a, b), a / b);
      EXPECT_EQ(_aullrem(a, b), a % b);
      const auto sa = static_cast<int64_t>(a);
      const auto sb = static_cast<int64_t>(b);
      // The quotient of the smallest value and -1 is 2^63, which does not fit in int64_t. C++
      // leaves that division undefined, so there is no expected value to compare with.
      if (!(sa == std::numeric_limits<int64_t>::min() && sb == -1)) {
        EXPECT_EQ(_alldiv(sa, sb), sa / sb);
        EXPECT_EQ(_allrem(sa, sb), sa % sb);
      }
      // The low 64 bits of a product are the same for signed and unsigned factors. Computing the
      // expected value unsigned avoids signed overflow.
      EXPECT_EQ(static_cast<uint64_t>(_allmul(sa, sb)), a * b);
    }
  }
}

TEST(Int64AbiTest, ShiftHelpersCoverEveryCountRange) {
  // The top bit is set, so the arithmetic and logical right shifts give different results for each
  // nonzero count.
  const uint64_t v = 0x8123456789ABCDEFull;
  for (uint8_t n : {0, 1, 4, 31, 32, 33, 63}) {
    EXPECT_EQ(CallShift("shl", v, n), v << n) << int(n);
    EXPECT_EQ(CallShift("ushr", v, n), v >> n) << int(n);
    EXPECT_EQ(CallShift("sshr", v, n), static_cast<uint64_t>(static_cast<int64_t>(v) >> n))
        << int(n);
  }
  // A C++ shift by 64 is undefined for a 64-bit value, so these results are written out: zeros for
  // the logical shifts, copies of the sign bit for the arithmetic one.
  EXPECT_EQ(CallShift("shl", v, 64), 0u);
  EXPECT_EQ(CallShift("ushr", v, 64), 0u);
  EXPECT_EQ(CallShift("sshr", v, 64), ~0ull);
}

// The shift helpers take the value in EDX:EAX and the count in CL, and return in EDX:EAX. No
// ordinary declaration describes that, so the operands are pinned to those registers in assembly.
uint64_t CallShift(const char* which, uint64_t value, uint8_t count) {
  uint32_t low = static_cast<uint32_t>(value);
  uint32_t high = static_cast<uint32_t>(value >> 32);
  const std::string name = which;
  if (name == "shl") {
    __asm__ volatile("call _allshl" : "+a"(low), "+d"(high), "+c"(count) : : "cc");
  } else if (name == "ushr") {
    __asm__ volatile("call _aullshr" : "+a"(low), "+d"(high), "+c"(count) : : "cc");
  } else {
    __asm__ volatile("call _allshr" : "+a"(low), "+d"(high), "+c"(count) : : "cc");
  }
  return (static_cast<uint64_t>(high) << 32) | low;
}

} // namespace
#endif

namespace {

TEST(DivideU64Test, QuotientAndRemainderMatchTheCompiler) {
  // Zero is left out because each value also serves as divisor. Pairs such as 1 and 3 cover a
  // dividend below the divisor: quotient 0, remainder 1.
  const uint64_t values[] = {1, 3, 1000000, 0xFFFFFFFFull, 0x1234567890ull, ~0ull};
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      const UnsignedDivision d = DivideU64(a, b);
      EXPECT_EQ(d.Quotient, a / b);
      EXPECT_EQ(d.Remainder, a % b);
    }
  }
}

} // namespace
