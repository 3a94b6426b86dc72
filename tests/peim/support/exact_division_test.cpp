// The stall's 64-by-32 division against the compiler's own 64-bit division: a table of the edges
// where a two-step long division goes wrong (a high word equal to, just above or just below the
// divisor, remainders that carry into the second step, all-ones words) and a seeded random sweep
// over dividends and divisors of every magnitude. On 32-bit x86 this runs the DIV instructions the
// image uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "peim/support/exact_division.h"

namespace {

struct DivisionCase {
  uint64_t dividend;
  uint32_t divisor;
};

class ExactDivisionTest : public ::testing::TestWithParam<DivisionCase> {};

TEST_P(ExactDivisionTest, QuotientEqualsTheCompilers) {
  const DivisionCase c = GetParam();
  EXPECT_EQ(DivideU64ByU32(c.dividend, c.divisor), c.dividend / c.divisor)
      << c.dividend << " / " << c.divisor;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ExactDivisionTest,
    ::testing::Values(
        DivisionCase{0, 1}, DivisionCase{0, 0xFFFFFFFFu}, DivisionCase{~0ull, 1},
        DivisionCase{~0ull, 2}, DivisionCase{~0ull, 0xFFFFFFFFu}, DivisionCase{~0ull, 0x80000000u},
        DivisionCase{~0ull, 1000000}, DivisionCase{0xFFFFFFFFull, 0xFFFFFFFFu},
        DivisionCase{0x100000000ull, 0xFFFFFFFFu}, DivisionCase{0xFFFFFFFEFFFFFFFFull, 0xFFFFFFFFu},
        DivisionCase{0x00000007FFFFFFFFull, 7}, DivisionCase{0x0000000800000000ull, 7},
        DivisionCase{0x0000000700000000ull, 8}, DivisionCase{0x12345678FFFFFFFFull, 0x12345678u},
        DivisionCase{0x12345677FFFFFFFFull, 0x12345678u}, DivisionCase{0x1234567900000000ull, 3},
        // The stall's own divisions: leaf 0x15 with the largest ratio and crystal, and the
        // largest frequency times 30 microseconds.
        DivisionCase{0xFFFFFFFFull * 0xFFFFFFFFull + 0x7FFFFFFF, 0xFFFFFFFFu},
        DivisionCase{0xFFFFFFFFull * 24000000, 1}, DivisionCase{59760000000ull, 1000000},
        DivisionCase{~0ull - 29, 1000000}));

TEST(ExactDivisionSweepTest, RandomDividendsAndDivisorsOfEveryWidthMatchTheCompiler) {
  std::mt19937_64 random(0x5741'4C4C);
  for (int i = 0; i < 200000; ++i) {
    // Widths from 1 to 64 bits for the dividend and 1 to 32 for the divisor.
    const uint64_t dividend = random() >> (random() % 64);
    const auto divisor = static_cast<uint32_t>(random() >> (32 + random() % 32));
    if (divisor == 0) {
      continue;
    }
    ASSERT_EQ(DivideU64ByU32(dividend, divisor), dividend / divisor)
        << dividend << " / " << divisor;
  }
}

} // namespace
