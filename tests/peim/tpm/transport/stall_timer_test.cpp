/*
 * Checks the frequency derived from CPUID leaf 0x15, the length of a 30-microsecond stall on the
 * simulated counter, and how often the leaf is read. The tests run the code against the fixture's
 * machine and read back elapsed ticks or CPUID counts. Tick costs must be set before the stall
 * they price.
 */
#include <string>

#include "peim/arch/cpuid.h"
#include "peim/tpm/transport/stall_timer.h"
#include "tests/common/platform_fixture.h"

namespace {

struct LeafCase {
  UINT32 eax;
  UINT32 ebx;
  UINT32 ecx;
  UINT64 frequency;
  UINT64 ticks;
};

class TscFrequencyTest : public PlatformTest, public ::testing::WithParamInterface<LeafCase> {};

TEST_P(TscFrequencyTest, FrequencyAndStallTicksFollowLeaf15) {
  const LeafCase c = GetParam();
  machine.SetCpuid(0x15, {c.eax, c.ebx, c.ecx, 0});
  EXPECT_EQ(TscFrequency(), c.frequency);

  machine.Costs().pause_ticks = 1;
  machine.Costs().tsc_read_ticks = 1;
  const uint64_t before = machine.Ticks();
  Stall30us();
  // The counter is read once for the start and then until it is strictly past start + ticks;
  // each failed read is followed by one PAUSE.
  const uint64_t spent = machine.Ticks() - before;
  EXPECT_GE(spent, c.ticks + 1);
  EXPECT_LE(spent, c.ticks + 3);
}

// Expected frequency is ecx * ebx / eax: 24000000 * 100 / 1 = 2400000000, of which 30 microseconds
// is 72000 ticks. A zero ecx counts as 24000000, 1 * 3 / 2 rounds up to 2, and a zero eax or ebx
// gives 0.
INSTANTIATE_TEST_SUITE_P(Leaf15, TscFrequencyTest,
                         ::testing::Values(LeafCase{2, 166, 0, 1992000000, 59760},
                                           LeafCase{3, 250, 0, 2000000000, 60000},
                                           LeafCase{2, 3, 1, 2, 0}, LeafCase{0, 100, 0, 0, 0},
                                           LeafCase{4, 0, 0, 0, 0},
                                           LeafCase{1, 100, 24000000, 2400000000, 72000}),
                         [](const ::testing::TestParamInfo<LeafCase>& info) {
                           // Test names must be unique, so no two cases may share all three
                           // register values.
                           return "Eax" + std::to_string(info.param.eax) + "Ebx" +
                                  std::to_string(info.param.ebx) + "Ecx" +
                                  std::to_string(info.param.ecx);
                         });

using StallCacheTest = PlatformTest;

TEST_F(StallCacheTest, SecondStallExecutesNoCpuidWhenModuleDataPersists) {
  Stall30us();
  Stall30us();
  EXPECT_EQ(machine.CpuidCount(0x15), 1u);
}

TEST_F(StallCacheTest, InPlaceEveryStallReadsTheLeafAgainWithTheSameTicks) {
  machine.Costs().pause_ticks = 1;
  uint64_t spent[2];
  for (uint64_t& s : spent) {
    const uint64_t before = machine.Ticks();
    linked_module::RunDispatch(sim::DispatchPass::InPlace, machine, [] { Stall30us(); });
    s = machine.Ticks() - before;
  }
  EXPECT_EQ(machine.CpuidCount(0x15), 2u);
  EXPECT_EQ(spent[0], spent[1]);
  EXPECT_TRUE(machine.Faults().empty());
}

// The null pointer skips EBX; 0x22 in ecx shows that the skip does not shift the later registers.
TEST_F(StallCacheTest, ReadCpuidStoresOnlyTheRequestedRegisters) {
  machine.SetCpuid(1, {0x000906EA, 0x11, 0x22, 0x33});
  UINT32 eax = 0;
  UINT32 ecx = 0;
  ReadCpuid(1, &eax, nullptr, &ecx);
  EXPECT_EQ(eax, 0x000906EAu);
  EXPECT_EQ(ecx, 0x22u);
}

} // namespace
