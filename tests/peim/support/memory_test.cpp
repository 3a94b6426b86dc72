/*
 * Checks the module's own copy, fill, compare and bounded-length helpers and its hex formatter on
 * small buffers with written-out results. Bytes next to the range being worked on are checked too,
 * so a write past either end shows.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "peim/support/hex_format.h"
#include "peim/support/memory.h"

namespace {

TEST(CopyMemTest, OverlappingCopiesInBothDirectionsKeepTheSource) {
  std::array<uint8_t, 10> forward = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A plain ascending copy would read bytes it had already overwritten and give 0 1 0 1 0 1 0 1 8
  // 9.
  CopyMem(forward.data() + 2, forward.data(), 6);
  EXPECT_EQ(forward, (std::array<uint8_t, 10>{0, 1, 0, 1, 2, 3, 4, 5, 8, 9}));

  std::array<uint8_t, 10> backward = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Here the destination lies below the source, so a descending copy would be the one to spoil it.
  CopyMem(backward.data(), backward.data() + 3, 6);
  EXPECT_EQ(backward, (std::array<uint8_t, 10>{3, 4, 5, 6, 7, 8, 6, 7, 8, 9}));
}

TEST(MemoryHelpersTest, FillCompareAndZeroTest) {
  uint8_t buffer[8];
  SetMem(buffer, sizeof buffer, 0xA5);
  EXPECT_FALSE(IsZeroBuffer(buffer, sizeof buffer));
  ZeroMem(buffer + 1, 6);
  EXPECT_TRUE(IsZeroBuffer(buffer + 1, 6));
  EXPECT_EQ(buffer[0], 0xA5);
  EXPECT_EQ(buffer[7], 0xA5);
  // An empty range counts as zero, even though the first byte is 0xA5.
  EXPECT_TRUE(IsZeroBuffer(buffer, 0));

  const uint8_t a[] = {1, 2, 3};
  const uint8_t b[] = {1, 2, 4};
  EXPECT_LT(CompareMem(a, b, 3), 0);
  EXPECT_GT(CompareMem(b, a, 3), 0);
  EXPECT_EQ(CompareMem(a, b, 2), 0);
}

TEST(MemoryHelpersTest, BoundedStringLengthStopsAtNulOrBound) {
  EXPECT_EQ(AsciiStrnLen("StartupLocality", 64), 15u);
  EXPECT_EQ(AsciiStrnLen("StartupLocality", 7), 7u);
  EXPECT_EQ(AsciiStrnLen("", 4), 0u);
}

TEST(HexFormatTest, ByteBecomesTwoUppercaseDigitsWithLeadingZero) {
  const struct {
    uint8_t value;
    const char16_t* text;
  } cases[] = {{0x00, u"00"}, {0x05, u"05"}, {0xAB, u"AB"}, {0xF0, u"F0"}, {0x9C, u"9C"}};
  for (const auto& c : cases) {
    CHAR16 buffer[3] = {u'x', u'x', u'x'};
    FormatHexByteUtf16(buffer, c.value);
    EXPECT_EQ(buffer[0], c.text[0]);
    EXPECT_EQ(buffer[1], c.text[1]);
    // The formatter also writes the terminator, so its buffer needs three characters.
    EXPECT_EQ(buffer[2], 0);
  }
}

} // namespace
