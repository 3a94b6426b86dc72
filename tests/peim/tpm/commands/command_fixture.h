// A platform with a FIFO TPM whose engine answers what the test programs, locality 0 obtained:
// the commands' bytes are what the engine received.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "sim/tpm/engine/tpm2_wire.h"
#include "tests/common/platform_fixture.h"

inline std::vector<uint8_t> Response(uint32_t code, std::vector<uint8_t> parameters = {},
                                     uint16_t tag = sim::tpm2::kStNoSessions) {
  return sim::tpm2::BuildResponse(code, parameters, tag);
}

// A TPM_CAP_PCRS answer: moreData NO, the capability, the count and the selection bytes as given.
inline std::vector<uint8_t> CapabilityResponse(const std::vector<uint8_t>& selections,
                                               uint32_t count = 0) {
  auto writer = sim::tpm2::Writer(sim::tpm2::kStNoSessions, sim::tpm2::kRcSuccess);
  writer.U8(0).U32(sim::tpm2::kCapPcrs).U32(count).Bytes(selections);
  return writer.Finish();
}

// A TPM2_PCR_Allocate answer with its parameters and an empty password session.
inline std::vector<uint8_t> AllocateResponse(uint8_t allocationSuccess, uint32_t maxPcr = 24,
                                             uint32_t sizeNeeded = 0, uint32_t sizeAvailable = 0) {
  auto writer = sim::tpm2::Writer(sim::tpm2::kStSessions, sim::tpm2::kRcSuccess);
  writer.U32(13).U8(allocationSuccess).U32(maxPcr).U32(sizeNeeded).U32(sizeAvailable);
  writer.U16(0).U8(1).U16(0);
  return writer.Finish();
}

class CommandTest : public PlatformTest {
protected:
  CommandTest() {
    machine.Costs().pause_ticks = 72000; // one PAUSE covers a 30-microsecond stall
    sim::FifoTpmOptions options;
    options.costs.command_us = 0;
    device = sim::FifoTpm::Install(machine, engine, options);
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeFifo);
    EXPECT_EQ(RequestLocality0(), EFI_SUCCESS);
  }

  void Reply(std::vector<uint8_t> response) { engine->Queue(std::move(response)); }

  std::vector<std::vector<uint8_t>> SentCommands() const {
    std::vector<std::vector<uint8_t>> commands;
    for (const auto& received : engine->Received()) {
      commands.push_back(received.bytes);
    }
    return commands;
  }

  std::shared_ptr<sim::ScriptedEngine> engine = std::make_shared<sim::ScriptedEngine>();
  std::shared_ptr<sim::FifoTpm> device;
};
