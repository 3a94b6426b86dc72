// Behaviour of the device models that the exchanges do not show: locality gating, protocol
// faults they report, power cycles and virtual-time costs.
#include "pi/config_tokens.h"
#include "tests/peim/tpm/transport/transport_fixture.h"

namespace {

class TpmDeviceTest : public TransportTest {};

TEST_F(TpmDeviceTest, FifoStatusIsAllOnesAndIgnoresWritesUntilTheLocalityIsActive) {
  auto device = sim::FifoTpm::Install(machine, engine);
  EXPECT_EQ(machine.Read(TPM_STS, 1), 0xFFu);
  machine.Write(TPM_STS, 1, 0x40);
  // Setting requestUse makes the locality active, so the status register answers from here on. The
  // 0x80 read next is stsValid alone: had the 0x40 written before the request counted,
  // commandReady would show too.
  machine.Write(TPM_ACCESS, 1, 0x02);
  EXPECT_EQ(machine.Read(TPM_STS, 1), 0x80u); // the earlier commandReady request was ignored
  machine.Write(TPM_ACCESS, 1, 0x20);         // relinquish
  EXPECT_FALSE(device->LocalityActive());
}

TEST_F(TpmDeviceTest, FifoReportsBytesWrittenBeyondTheBurstCount) {
  InstallFifo();
  machine.Write(TPM_STS, 1, 0x40);
  // The commandReady write before this leaves the unread burst count as the one thing wrong with
  // the byte.
  machine.Write(TPM_DATA_FIFO, 1, 0x80); // burstCount never read
  ASSERT_EQ(machine.Faults().size(), 1u);
  EXPECT_NE(machine.Faults()[0].find("burstCount"), std::string::npos);
}

TEST_F(TpmDeviceTest, CrbReportsAStartWithoutTheReadyState) {
  InstallCrb();
  // No cmdReady request comes first. The start bit must read back as 0 and the engine must receive
  // nothing, so the fault is the only trace of the attempt.
  machine.Write(TPM_CRB_CTRL_START, 4, 1);
  EXPECT_EQ(machine.Faults().size(), 1u);
  EXPECT_EQ(machine.Read(TPM_CRB_CTRL_START, 4), 0u);
  EXPECT_TRUE(engine->Received().empty());
}

TEST_F(TpmDeviceTest, CrbIgnoresControlWritesOfAnUngrantedLocality) {
  sim::CrbTpm::Install(machine, engine);
  machine.Write(TPM_CRB_CTRL_REQ, 4, 1);
  EXPECT_EQ(machine.Read(TPM_CRB_CTRL_REQ, 4), 0u);
  // 2 is tpmIdle: the cmdReady request did not take the device out of idle.
  EXPECT_EQ(machine.Read(TPM_CRB_CTRL_STS, 4), 2u);
}

TEST_F(TpmDeviceTest, PowerCycleDropsTheLocalityAndResetsTheEngine) {
  auto fifo = InstallFifo();
  fifo->PowerCycle();
  EXPECT_FALSE(fifo->LocalityActive());
  // Both devices sit in the same register window, so the FIFO one has to go before the CRB one is
  // mapped. They share one engine, which therefore counts two power cycles.
  machine.Unmap(0xFED40000);
  auto crb = InstallCrb();
  crb->PowerCycle();
  EXPECT_FALSE(crb->LocalityGranted());
  EXPECT_EQ(engine->PowerCycles(), 2u);
}

TEST_F(TpmDeviceTest, CostsAreChargedInVirtualTime) {
  sim::CrbTpmOptions options;
  options.costs.access_ticks = 24000; // 10 us per access
  auto device = sim::CrbTpm::Install(machine, engine, options);
  const uint64_t before = machine.Ticks();
  machine.Read(TPM_LOC_STATE, 1);
  EXPECT_EQ(machine.Ticks() - before, 24000u);

  // Changes the cost on the installed device; accesses still cost 10 us each. The upper bound
  // below leaves room for fewer than 100 such accesses, and would fail if the 1000 us were charged
  // twice.
  device->Options().costs.command_us = 1000;
  config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeCrb);
  config.SetSecurity8(pi::tokens::CrbSkipIdle.Number, 1);
  ASSERT_EQ(RequestLocality0(), EFI_SUCCESS);
  const auto command = MakeCommand(10);
  UINT8 response[10];
  UINT32 size = sizeof(response);
  const uint64_t start = machine.Microseconds();
  ASSERT_EQ(CrbExecuteCommand(10, command.data(), &size, response), EFI_SUCCESS);
  EXPECT_GE(machine.Microseconds() - start, 1000u);
  EXPECT_LT(machine.Microseconds() - start, 2000u);
}

} // namespace
