// ExecuteTpmCommand: the interface type, read afresh for every command, picks the exchange.
#include <gtest/gtest.h>

#include "peim/tpm/commands/tpm_commands.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "sim/tpm/devices/crb_tpm.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "tests/common/platform_fixture.h"

namespace {

enum class Device { Fifo, Crb };

struct RoutingCase {
  const char* name;
  Device device;
  UINT8 interface_type;
  EFI_STATUS status;
};

class Routing : public PlatformTest, public ::testing::WithParamInterface<RoutingCase> {
protected:
  Routing() {
    machine.Costs().pause_ticks = 72000;
    if (GetParam().device == Device::Fifo) {
      sim::FifoTpm::Install(machine, engine);
    } else {
      sim::CrbTpm::Install(machine, engine);
      config.SetSecurity8(pi::tokens::CrbSkipIdle.Number, 1);
    }
  }
  std::shared_ptr<sim::ScriptedEngine> engine = std::make_shared<sim::ScriptedEngine>();
};

TEST_P(Routing, ReachesTheExchangeOfTheInterfaceType) {
  config.SetSecurity8(pi::tokens::TpmInterfaceType.Number,
                      GetParam().device == Device::Fifo ? InterfaceTypeFifo : InterfaceTypeCrb);
  ASSERT_EQ(RequestLocality0(), EFI_SUCCESS);
  config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, GetParam().interface_type);
  machine.StartTrace();

  EXPECT_EQ(StartupCommand(TPM_SU_CLEAR), GetParam().status);
  const bool routed = GetParam().status == EFI_SUCCESS;
  EXPECT_EQ(engine->Received().size(), routed ? 1u : 0u);
  EXPECT_EQ(machine.Trace().empty(), !routed);
}

INSTANTIATE_TEST_SUITE_P(
    Types, Routing,
    ::testing::Values(RoutingCase{"TisToFifo", Device::Fifo, InterfaceTypeTis, EFI_SUCCESS},
                      RoutingCase{"FifoToFifo", Device::Fifo, InterfaceTypeFifo, EFI_SUCCESS},
                      RoutingCase{"CrbToCrb", Device::Crb, InterfaceTypeCrb, EFI_SUCCESS},
                      RoutingCase{"None", Device::Fifo, InterfaceTypeNone, EFI_NOT_FOUND},
                      RoutingCase{"Undetected", Device::Fifo, InterfaceTypeUndetected,
                                  EFI_NOT_FOUND},
                      RoutingCase{"OtherValue", Device::Crb, 7, EFI_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
