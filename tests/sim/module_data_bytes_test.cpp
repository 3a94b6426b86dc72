// Undoing writes to a module's data held as flash: every changed byte is put back, and each one
// outside the tolerated range is listed once, whichever word it lies in.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/module_data_bytes.h"

namespace {

// Data of 17 bytes, as the module's (a 16-byte timer cache, then a one-byte flag), with the rest
// of its last word beyond it.
constexpr size_t kSize = 17;
constexpr sim::DataRange kTimerCache{0, 16};

struct Write {
  size_t offset;
  std::vector<uint8_t> bytes;
};

struct RestoreCase {
  const char* name;
  std::vector<Write> writes;
  std::vector<size_t> listed;
};

class RestoreDataBytes : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreDataBytes, PutsBackEveryByteAndListsThoseOutsideTheUnlistedRange) {
  alignas(8) std::array<uint8_t, 24> original{};
  for (size_t i = 0; i < original.size(); ++i) {
    original[i] = static_cast<uint8_t>(0x30 + i);
  }
  alignas(8) std::array<uint8_t, 24> data = original;
  for (const Write& write : GetParam().writes) {
    std::copy(write.bytes.begin(), write.bytes.end(), data.begin() + write.offset);
  }
  std::vector<size_t> changed = {99}; // left from an earlier call
  sim::RestoreDataBytes(data.data(), original.data(), kSize, kTimerCache, changed);
  EXPECT_EQ(data, original);
  EXPECT_EQ(changed, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RestoreDataBytes,
    ::testing::Values(RestoreCase{"Nothing", {}, {}},
                      RestoreCase{"SameValue", {{16, {0x40}}, {3, {0x33}}}, {}},
                      RestoreCase{"TimerCacheOnly", {{0, {1, 0, 0, 0, 0xA, 0xB, 0xC, 0xD}}}, {}},
                      RestoreCase{"TimerCacheSecondWord", {{12, {0, 0, 0, 0}}}, {}},
                      RestoreCase{"Flag", {{16, {1}}}, {16}},
                      RestoreCase{"StraddlesTheCacheAndTheFlag", {{14, {0, 0, 0, 0}}}, {16}},
                      RestoreCase{"BeyondTheDataOnly", {{17, {0, 0, 0}}}, {}},
                      RestoreCase{"CacheFlagAndBeyondAtOnce", {{16, {7, 7}}, {2, {9}}}, {16}}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside an unlisted range every changed byte is listed, in order, one entry each.
TEST(RestoreDataBytesListing, ListsEachChangedByteOnceInOrder) {
  alignas(8) std::array<uint8_t, 24> original{};
  alignas(8) std::array<uint8_t, 24> data{};
  data[1] = data[2] = data[9] = data[20] = 0xFF;
  std::vector<size_t> changed;
  sim::RestoreDataBytes(data.data(), original.data(), 21, sim::DataRange{0, 0}, changed);
  EXPECT_EQ(data, original);
  EXPECT_EQ(changed, (std::vector<size_t>{1, 2, 9, 20}));
}

} // namespace
