// The fixed-capacity vector: code that holds it as Vector<T> sees its capacity and is refused
// past it.

#include <gtest/gtest.h>

#include "foundation/vector.h"

namespace {

bool Fill(foundation::Vector<int>& numbers) {
  for (int i = 0;; ++i) {
    if (!numbers.PushBack(i)) {
      return numbers.Full();
    }
  }
}

TEST(Vector, TakesNoMoreThanItsCapacityThroughAnyReference) {
  foundation::Vector<int, 3> numbers;
  EXPECT_EQ(numbers.Capacity(), 3u);
  ASSERT_TRUE(Fill(numbers));
  EXPECT_EQ(numbers.Size(), 3u);
  EXPECT_EQ(numbers[2], 2);
  int sum = 0;
  for (int n : numbers) {
    sum += n;
  }
  EXPECT_EQ(sum, 3);
  numbers.Clear();
  EXPECT_EQ(numbers.Size(), 0u);
  EXPECT_TRUE(numbers.PushBack(7));
}

} // namespace
