// The machine answers a poll of a register its region promises to keep, and lets a PAUSE cover a
// whole stall meanwhile; the promise ends at its deadline and at any write.
#include <gtest/gtest.h>

#include <memory>

#include "sim/machine.h"

namespace {

// A register that counts the reads that reach it and promises its value until a given tick.
class PromisingRegister : public sim::MmioRegion {
public:
  explicit PromisingRegister(uint64_t until) : until_(until) {}
  uint64_t Read(uint32_t, unsigned) override {
    ++reads;
    return 0x5A;
  }
  void Write(uint32_t, unsigned, uint64_t) override {}
  uint64_t StableUntil(uint32_t, unsigned) override { return until_; }
  size_t reads = 0;

private:
  uint64_t until_;
};

constexpr uint32_t kRegister = 0xFED40018;

struct QuietCase {
  const char* name;
  uint64_t until;        // the region's promise
  bool write_between;    // a write after the first poll
  size_t reads_reaching; // of 100 polls with a PAUSE after each
  bool pauses_cover_stalls;
};

class QuietPoll : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietPoll, PollsReachTheRegionOnlyWhenItPromisesNothing) {
  const QuietCase c = GetParam();
  sim::Machine machine;
  auto region = std::make_shared<PromisingRegister>(c.until);
  machine.Map(kRegister, 4, region);
  const uint64_t start = machine.Ticks();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(machine.Read(kRegister, 1), 0x5Au);
    if (i == 0 && c.write_between) {
      machine.Write(kRegister, 1, 0);
    }
    machine.Pause();
  }
  EXPECT_EQ(region->reads, c.reads_reaching);
  const uint64_t stall = machine.TicksFromMicroseconds(30);
  if (c.pauses_cover_stalls) {
    EXPECT_GE(machine.Ticks() - start, 98 * stall);
  } else {
    EXPECT_LT(machine.Ticks() - start, 100 * stall);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Promises, QuietPoll,
    ::testing::Values(QuietCase{"NoPromise", 0, false, 100, false},
                      QuietCase{"Forever", UINT64_MAX, false, 1, true},
                      QuietCase{"AWriteEndsIt", UINT64_MAX, true, 2, true},
                      // A promise that ends within the first stall: the second poll reaches
                      // the region again, and the pause stops at the deadline.
                      QuietCase{"EndsSoon", 1000, false, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
