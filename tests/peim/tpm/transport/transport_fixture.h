// A platform with a TPM device model in the window and a scripted engine behind it. Register waits
// run on the virtual clock: one PAUSE covers a whole 30-microsecond stall.
#pragma once

#include <memory>

#include "peim/tpm/transport/tpm_registers.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "sim/tpm/devices/crb_tpm.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "tests/common/platform_fixture.h"
#include "tests/peim/tpm/transport/register_trace.h"
#include "tests/peim/tpm/transport/tpm_messages.h"

class TransportTest : public PlatformTest {
protected:
  TransportTest() { machine.Costs().pause_ticks = 72000; }

  // Installs a FIFO device, selects the FIFO exchange and obtains locality 0.
  std::shared_ptr<sim::FifoTpm> InstallFifo(sim::FifoTpmOptions options = {}) {
    options.costs.command_us = 0;
    auto device = sim::FifoTpm::Install(machine, engine, std::move(options));
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeFifo);
    EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
    return device;
  }

  std::shared_ptr<sim::CrbTpm> InstallCrb(sim::CrbTpmOptions options = {}, UINT8 skip_idle = 1) {
    options.costs.command_us = 0;
    auto device = sim::CrbTpm::Install(machine, engine, std::move(options));
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeCrb);
    config.SetSecurity8(pi::tokens::CrbSkipIdle.Number, skip_idle);
    EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
    return device;
  }

  std::shared_ptr<sim::ScriptedEngine> engine = std::make_shared<sim::ScriptedEngine>();
};
