// FirstByteNot, which finds where a firmware volume's free space ends: at every length and every
// offset of the first other byte, whatever the alignment, for both erase polarities.

#include <gtest/gtest.h>

#include <vector>

#include "formats/bytes.h"

namespace {

TEST(FirstByteNot, FindsTheFirstOtherByteAtEveryOffsetAndLength) {
  for (uint8_t erased : {uint8_t{0x00}, uint8_t{0xFF}}) {
    for (size_t start = 0; start < 8; ++start) {
      for (size_t length = 0; length <= 40; ++length) {
        std::vector<uint8_t> storage(start + length + 1, erased);
        storage[start + length] = static_cast<uint8_t>(~erased); // past the end: never counted
        formats::Bytes bytes{storage.data() + start, length};
        EXPECT_EQ(formats::FirstByteNot(bytes, erased), length) << start << " " << length;
        for (size_t other = 0; other < length; ++other) {
          storage[start + other] = static_cast<uint8_t>(erased ^ 0x01);
          EXPECT_EQ(formats::FirstByteNot(bytes, erased), other)
              << start << " " << length << " " << other;
          EXPECT_FALSE(formats::AllBytesAre(bytes, erased));
          storage[start + other] = erased;
        }
      }
    }
  }
}

} // namespace
