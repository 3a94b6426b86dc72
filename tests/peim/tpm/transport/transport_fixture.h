// A platform with a TPM device model in the window and a scripted engine behind it. Register waits
// run on the virtual clock: one PAUSE covers a whole 30-microsecond stall.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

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

// One exchange of a command and its response over either interface, into a response buffer with a
// canary past the capacity the exchange is given.
class ExchangeTest : public TransportTest {
protected:
  using ExecuteCommand = EFI_STATUS (*)(UINT32 commandSize, const UINT8* command,
                                        UINT32* responseSize, UINT8* response);

  EFI_STATUS Exchange(ExecuteCommand execute, const std::vector<uint8_t>& command,
                      UINT32 capacity) {
    response.assign(capacity + kCanaryBytes, kCanary);
    responseSize = capacity;
    return execute(static_cast<UINT32>(command.size()), command.data(), &responseSize,
                   response.data());
  }

  // The buffer past the capacity the exchange was given is untouched.
  bool CanaryIntact(UINT32 capacity) const {
    return std::all_of(response.begin() + capacity, response.end(),
                       [](uint8_t b) { return b == kCanary; });
  }

  // Reads inside the CRB data buffer, which runs to the end of locality 0's window.
  size_t CrbBufferReads() const {
    return static_cast<size_t>(
        std::count_if(machine.Trace().begin(), machine.Trace().end(), [](const sim::Access& a) {
          return a.direction == sim::Direction::Read && a.address >= TPM_CRB_DATA_BUFFER &&
                 a.address < kWindowEnd;
        }));
  }

  // No access anywhere at or past the end of locality 0's window.
  bool StaysInsideTheWindow() const {
    return std::none_of(machine.Trace().begin(), machine.Trace().end(), [](const sim::Access& a) {
      return a.kind == sim::AccessKind::Memory && a.address + a.width > kWindowEnd &&
             a.address < kWindowEnd + 0x1000;
    });
  }

  // One past the last byte of locality 0's window, and so of the CRB data buffer.
  static constexpr UINT32 kWindowEnd = 0xFED41000;
  static constexpr size_t kCanaryBytes = 16;
  static constexpr uint8_t kCanary = 0x5A;
  std::vector<uint8_t> response;
  UINT32 responseSize = 0;
};
