// Every TPM command the module sends, over the FIFO, TIS 1.3 and CRB device models, each answered
// with response bytes the fuzzer chose: the devices keep to the register protocol and deliver those
// bytes, and no response that is not a valid TPM 2.0 answer is reported as success. Writes past a
// response buffer are reported by the sanitizers.
//
// Input: byte 0 the interface (FIFO, TIS 1.3, CRB), byte 1 the burst size and CRB idle policy,
// then responses, each a u16 little-endian length and that many bytes; commands beyond the last
// response get the engine's 10-byte success.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "peim/tpm/transport/stall_timer.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "sim/config_store.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"
#include "sim/tpm/devices/crb_tpm.h"
#include "sim/tpm/devices/fifo_tpm.h"
#include "sim/tpm/engine/scripted_engine.h"
#include "tests/fuzz/fuzz_platform.h"
#include "tests/fuzz/tpm_command_oracle.h"

namespace {

// The largest response a device's buffer holds (the CRB data buffer).
constexpr size_t kMaxResponse = 3968;
constexpr uint32_t kCrbDataBuffer = 0xFED40080;

std::vector<std::vector<uint8_t>> Responses(std::span<const uint8_t> bytes) {
  std::vector<std::vector<uint8_t>> responses;
  while (bytes.size() >= 2) {
    size_t length = bytes[0] | bytes[1] << 8;
    bytes = bytes.subspan(2);
    length = std::min({length, bytes.size(), kMaxResponse});
    responses.emplace_back(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    bytes = bytes.subspan(length);
  }
  return responses;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  fuzz::FuzzPlatform& simulated = fuzz::FuzzPlatform::ForNextInput();
  sim::Machine& machine = simulated.Machine();
  sim::ConfigStore& config = simulated.Config();
  auto engine = std::make_shared<sim::ScriptedEngine>();
  for (auto& response : Responses(std::span(data + 2, size - 2))) {
    engine->Queue(std::move(response));
  }

  std::shared_ptr<sim::TpmDevice> device;
  const unsigned kind = data[0] % 3;
  if (kind == 2) {
    sim::CrbTpmOptions options;
    options.costs.command_us = 0;
    options.idle_bypass = (data[1] & 0x80) != 0;
    device = sim::CrbTpm::Install(machine, engine, options);
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, InterfaceTypeCrb);
    config.SetSecurity8(pi::tokens::CrbSkipIdle.Number, (data[1] & 0x40) != 0 ? 1 : 0);
  } else {
    sim::FifoTpmOptions options;
    options.costs.command_us = 0;
    options.variant = kind == 1 ? sim::FifoVariant::Tis13 : sim::FifoVariant::Ptp;
    options.burst_after = static_cast<uint16_t>(1 + (data[1] & 0x3F));
    device = sim::FifoTpm::Install(machine, engine, options);
    config.SetSecurity8(pi::tokens::TpmInterfaceType.Number,
                        kind == 1 ? InterfaceTypeTis : InterfaceTypeFifo);
  }
  if (RequestLocality0() != EFI_SUCCESS) {
    return 0;
  }
  size_t mark = 0;
  fuzz::RunAndJudgeEveryCommand([&] { mark = device->Exchanges().size(); },
                                [&]() -> std::vector<uint8_t> {
                                  if (device->Exchanges().size() <= mark) {
                                    return {};
                                  }
                                  if (kind != 2) {
                                    return device->Exchanges().back().response;
                                  }
                                  // The CRB data buffer is memory: a response shorter than the
                                  // buffer leaves the command's bytes after it, which the
                                  // module reads as they are.
                                  std::vector<uint8_t> buffer(kMaxResponse);
                                  for (size_t i = 0; i < buffer.size(); ++i) {
                                    buffer[i] = static_cast<uint8_t>(
                                        machine.Read(kCrbDataBuffer + static_cast<uint32_t>(i), 1));
                                  }
                                  return buffer;
                                });
  return 0;
}
