// The locality request on FIFO and CRB, and the register waits it rests on.
#include "pi/config_tokens.h"
#include "sim/tpm/devices/absent_tpm.h"
#include "tests/peim/tpm/transport/transport_fixture.h"

namespace {

using sim::Direction;

// These tests call RequestLocality0 directly, without an exchange, so the interface type must be
// selected by hand first.
class LocalityTest : public TransportTest {
protected:
  // Writes the token that decides which register sequence is used; no detection runs, so it has to
  // agree with the installed device.
  void Select(UINT8 type) { config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, type); }
};

TEST_F(LocalityTest, FifoRequestsUseAndSeesActiveLocality) {
  auto device = sim::FifoTpm::Install(machine, engine);
  Select(InterfaceTypeFifo);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
  // The first read only checks that a TPM answers. After the request, 0xA1 is 0x81 with the
  // active-locality bit 0x20 added, which ends the wait at its first poll.
  EXPECT_TRUE(TraceMatches(
      machine, ExpectedTrace().R8(TPM_ACCESS, 0x81).W8(TPM_ACCESS, 0x02).R8(TPM_ACCESS, 0xA1)));
  // Asks the model itself, so the grant is confirmed apart from the register values.
  EXPECT_TRUE(device->LocalityActive());
}

// The trace is the same as for the FIFO type, so a change to that sequence affects both
// interfaces.
TEST_F(LocalityTest, TisUsesTheFifoRequest) {
  sim::FifoTpmOptions options;
  options.variant = sim::FifoVariant::Tis13;
  sim::FifoTpm::Install(machine, engine, options);
  Select(InterfaceTypeTis);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
  EXPECT_TRUE(TraceMatches(
      machine, ExpectedTrace().R8(TPM_ACCESS, 0x81).W8(TPM_ACCESS, 0x02).R8(TPM_ACCESS, 0xA1)));
}

TEST_F(LocalityTest, CrbRequestsAccessAndSeesGranted) {
  auto device = sim::CrbTpm::Install(machine, engine);
  Select(InterfaceTypeCrb);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
  // The presence check is an 8-bit read, while the request and the grant poll are 32 bits wide.
  EXPECT_TRUE(TraceMatches(
      machine, ExpectedTrace().R8(TPM_LOC_STATE, 0x81).W32(TPM_LOC_CTRL, 1).R32(TPM_LOC_STS, 1)));
  EXPECT_TRUE(device->LocalityGranted());
}

TEST_F(LocalityTest, SecondRequestRepeatsTheStepsOnAGrantedLocality) {
  sim::CrbTpm::Install(machine, engine);
  Select(InterfaceTypeCrb);
  ASSERT_EQ(RequestLocality0(), EFI_SUCCESS);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
  // The state now reads 0x83 instead of 0x81, bit 0x02 showing the earlier grant. The request is
  // written again all the same: there is no shortcut for a locality already held.
  EXPECT_TRUE(TraceMatches(
      machine, ExpectedTrace().R8(TPM_LOC_STATE, 0x83).W32(TPM_LOC_CTRL, 1).R32(TPM_LOC_STS, 1)));
}

TEST_F(LocalityTest, FifoGrantDelayIsWaitedOut) {
  sim::FifoTpmOptions options;
  options.locality_grant_us = 100;
  sim::FifoTpm::Install(machine, engine, options);
  Select(InterfaceTypeFifo);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
  const auto trace = WindowTrace(machine);
  // Four entries are the least a delayed grant can leave: the presence read, the request, one
  // pending poll and the poll that sees the grant.
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[2].value, 0x83u); // requestUse pending
  EXPECT_EQ(trace.back().value, 0xA1u);
}

TEST_F(LocalityTest, FifoNeverGrantedTimesOutAfter25000Reads) {
  sim::FifoTpmOptions options;
  options.never_grant_locality = true;
  sim::FifoTpm::Install(machine, engine, options);
  Select(InterfaceTypeFifo);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_TIMEOUT);
  // 25000 polls of 30 microseconds are exactly 750000. The request is written once and not
  // repeated during the wait.
  EXPECT_TRUE(TraceMatches(
      machine,
      ExpectedTrace().R8(TPM_ACCESS, 0x81).W8(TPM_ACCESS, 0x02).R8(TPM_ACCESS, 0x81, 25000)));
  // With a correct counter frequency the wait lasts at least its nominal 750 ms.
  EXPECT_GE(machine.Microseconds(), 750000u);
}

TEST_F(LocalityTest, CrbNeverGrantedTimesOutAfter25000Reads) {
  sim::CrbTpmOptions options;
  options.never_grant_locality = true;
  sim::CrbTpm::Install(machine, engine, options);
  Select(InterfaceTypeCrb);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_TIMEOUT);
  // The same number of polls as on FIFO, but on the separate status register, which stays 0.
  EXPECT_TRUE(TraceMatches(
      machine,
      ExpectedTrace().R8(TPM_LOC_STATE, 0x81).W32(TPM_LOC_CTRL, 1).R32(TPM_LOC_STS, 0, 25000)));
}

// With explicit_region an absent-TPM model is mapped; without it the window is left unmapped. Both
// must read as all ones.
struct AbsentCase {
  const char* name;
  UINT8 type;
  bool explicit_region;
};

class AbsentLocalityTest : public LocalityTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(AbsentLocalityTest, AllOnesWindowAnswersNotFoundAndWritesNothing) {
  const AbsentCase c = GetParam();
  if (c.explicit_region) {
    sim::AbsentTpm::Install(machine);
  }
  Select(c.type);
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_NOT_FOUND);
  // One literal address serves all the cases, because the first register read is at the window's
  // base on FIFO and CRB alike. A value of 0xFF there stops the request before its first write.
  EXPECT_TRUE(TraceMatches(machine, ExpectedTrace().R8(0xFED40000, 0xFF)));
}

INSTANTIATE_TEST_SUITE_P(Window, AbsentLocalityTest,
                         ::testing::Values(AbsentCase{"FifoUnmapped", InterfaceTypeFifo, false},
                                           AbsentCase{"TisRegion", InterfaceTypeTis, true},
                                           AbsentCase{"CrbUnmapped", InterfaceTypeCrb, false},
                                           AbsentCase{"CrbRegion", InterfaceTypeCrb, true}),
                         [](const auto& info) { return std::string(info.param.name); });

class NoInterfaceLocalityTest : public LocalityTest, public ::testing::WithParamInterface<UINT8> {};

TEST_P(NoInterfaceLocalityTest, TouchesNoRegister) {
  // A working device is installed on purpose, so the not-found answer can come only from the
  // selected type and not from an empty window.
  sim::FifoTpm::Install(machine, engine);
  Select(GetParam());
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_NOT_FOUND);
  EXPECT_TRUE(WindowTrace(machine).empty());
}

// 4 and 0x80 check that a token value naming no interface is handled like none, instead of falling
// into one of the sequences.
INSTANTIATE_TEST_SUITE_P(Types, NoInterfaceLocalityTest,
                         ::testing::Values(InterfaceTypeNone, InterfaceTypeUndetected, 4, 0x80));

// A register whose value the test sets.
class ValueRegister : public sim::MmioRegion {
public:
  // Offset and width are ignored, so the 32-bit and the 8-bit wait can poll different addresses
  // and still see the same value.
  uint64_t Read(uint32_t, unsigned) override { return value; }
  void Write(uint32_t, unsigned, uint64_t) override {}
  uint32_t value = 0;
};

// One row drives both widths, so value, set and clear must fit in 8 bits; larger masks would be
// cut off by the casts to UINT8. reads is the exact number of polls expected.
struct WaitCase {
  const char* name;
  uint32_t value;
  uint32_t set;
  uint32_t clear;
  uint32_t timeout;
  EFI_STATUS status;
  size_t reads;
};

class WaitBitsTest : public TransportTest, public ::testing::WithParamInterface<WaitCase> {
protected:
  // The test body changes the value through reg after the mapping, since the machine shares the
  // same object.
  void SetUp() override { machine.Map(0xFED40000, 0x1000, reg); }
  std::shared_ptr<ValueRegister> reg = std::make_shared<ValueRegister>();
};

TEST_P(WaitBitsTest, ReadsAtMostTimeoutOver30TimesAndMatchesBothMasks) {
  const WaitCase c = GetParam();
  reg->value = c.value;
  machine.StartTrace();
  EXPECT_EQ(WaitBits32(0xFED40044, c.set, c.clear, c.timeout), c.status);
  EXPECT_TRUE(TraceMatches(machine, ExpectedTrace().R32(0xFED40044, c.value, c.reads)));

  // Restarting the trace removes the 32-bit reads, so the second comparison sees only the 8-bit
  // ones.
  machine.StartTrace();
  EXPECT_EQ(
      WaitBits8(0xFED40018, static_cast<UINT8>(c.set), static_cast<UINT8>(c.clear), c.timeout),
      c.status);
  EXPECT_TRUE(TraceMatches(machine, ExpectedTrace().R8(0xFED40018, c.value, c.reads)));
}

// The polls are the timeout divided by 30, rounded up: 29 gives 1, 31 gives 2, and 2000000 gives
// 66667. A timeout of 0 reads nothing and times out even when no bit is asked for. All set bits
// must be present and all clear bits absent in the same read, so 0x88 fails when 0x08 has to be
// clear, although 0x80 is there.
INSTANTIATE_TEST_SUITE_P(
    Masks, WaitBitsTest,
    ::testing::Values(WaitCase{"SetBitsPresent", 0xB0, 0x90, 0, 30, EFI_SUCCESS, 1},
                      WaitCase{"SetBitMissing", 0x80, 0x90, 0, 90, EFI_TIMEOUT, 3},
                      WaitCase{"ClearBitSet", 0x88, 0x80, 0x08, 60, EFI_TIMEOUT, 2},
                      WaitCase{"ClearBitClear", 0x80, 0x80, 0x08, 60, EFI_SUCCESS, 1},
                      WaitCase{"NoMasks", 0x00, 0, 0, 30, EFI_SUCCESS, 1},
                      WaitCase{"ZeroTimeoutReadsNothing", 0xFF, 0, 0, 0, EFI_TIMEOUT, 0},
                      WaitCase{"TimeoutBelowOneStep", 0x00, 1, 0, 29, EFI_TIMEOUT, 1},
                      WaitCase{"TimeoutJustAboveOneStep", 0x00, 1, 0, 31, EFI_TIMEOUT, 2},
                      WaitCase{"CommandReadyTimeout", 0x00, 0x40, 0, 2000000, EFI_TIMEOUT, 66667}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
