// The chosen register window: reads take the chosen values in order whatever register and width
// they address, and the window holds still once they are used up.
#include "sim/tpm/devices/chosen_register_window.h"
#include "tests/peim/tpm/transport/transport_fixture.h"

namespace {

using ChosenWindowTest = TransportTest;

TEST_F(ChosenWindowTest, ReadsTakeTheValuesInOrderThenTheRest) {
  auto window = sim::ChosenRegisterWindow::Install(machine, {0x11, 0x22, 0x33, 0x44, 0x55}, 0xC3);
  EXPECT_EQ(machine.Read(TPM_ACCESS, 1), 0x11u);
  EXPECT_EQ(machine.Read(TPM_INTERFACE_ID, 4), 0x55443322u);
  EXPECT_TRUE(window->UsedUp());
  EXPECT_EQ(machine.Read(TPM_STS, 1), 0xC3u);
  EXPECT_EQ(machine.Read(TPM_CRB_CTRL_START, 4), 0xC3C3C3C3u);
}

TEST_F(ChosenWindowTest, DrivesTheModulesRegisterProtocol) {
  // TPM_ACCESS: a TPM answers (0x00), then grants after two polls (0x00, 0xA0).
  sim::ChosenRegisterWindow::Install(machine, {0x00, 0x00, 0xA0}, 0x00);
  config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeFifo);
  EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
  // Nothing answers any more: the next request polls TPM_ACCESS until its 750 ms pass.
  machine.StartTrace();
  EXPECT_EQ(RequestLocality0(), EFI_TIMEOUT);
  size_t reads = 0;
  for (const sim::Access& access : machine.Trace()) {
    reads += access.address == TPM_ACCESS && access.direction == sim::Direction::Read;
  }
  EXPECT_EQ(reads, 1u + 25000u);
}

} // namespace
