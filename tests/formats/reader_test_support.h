// What the tests of the format readers share: the fixture bytes as a reader's input, and the
// refusal a malformed case expects, with the offset it must name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "formats/bytes.h"
#include "formats/error.h"
#include "tests/common/firmware_fixtures.h"

namespace formats_test {

using firmware_test::Bytes;

inline formats::Bytes Input(const Bytes& bytes, size_t origin = 0) {
  return {bytes.data(), bytes.size(), origin};
}

struct Refusal {
  size_t offset;
  const char* what; // a part of the error's text
};

inline void ExpectRefusal(const formats::Error& error, const Refusal& expected) {
  ASSERT_TRUE(error) << "accepted";
  EXPECT_EQ(error.Offset, expected.offset) << error.What;
  EXPECT_NE(std::string(error.What).find(expected.what), std::string::npos) << error.What;
}

} // namespace formats_test
