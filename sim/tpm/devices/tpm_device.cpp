/*
 * Holds what the register models share: it passes window accesses on to the derived device until
 * the device vanishes, and runs commands through the engine while recording each exchange. Faults
 * injected through faults_ are drawn once per command and act on the register side, after the
 * response exists.
 */
#include "sim/tpm/devices/tpm_device.h"

#include <string>

namespace sim {

namespace {

constexpr size_t kHeaderSize = 10;

// TPM_ST_NO_SESSIONS, responseSize 10, TPM_RC_COMMAND_SIZE.
const std::vector<uint8_t> kCommandSizeResponse = {0x80, 0x01, 0x00, 0x00, 0x00,
                                                   0x0A, 0x00, 0x00, 0x01, 0x42};

} // namespace

TpmDevice::TpmDevice(Machine& machine, std::shared_ptr<TpmEngine> engine)
    : machine_(machine), engine_(std::move(engine)) {}

uint64_t TpmDevice::Read(uint32_t offset, unsigned width) {
  if (vanished_) {
    return width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  }
  return ReadWindow(offset, width);
}

void TpmDevice::Write(uint32_t offset, unsigned width, uint64_t value) {
  if (!vanished_) {
    WriteWindow(offset, width, value);
  }
}

uint64_t TpmDevice::StableUntil(uint32_t offset, unsigned width) {
  return vanished_ ? 0 : StableWindowUntil(offset, width);
}

// Brings a vanished device back. The list of exchanges is kept across the cycle.
void TpmDevice::PowerCycle() {
  vanished_ = false;
  completion_withheld_ = false;
  ResetRegisters();
  engine_->PowerCycle();
}

std::vector<uint8_t> TpmDevice::Execute(uint8_t locality, std::span<const uint8_t> command) {
  // A command shorter than its 10-byte header does not reach the engine, yet it is recorded and
  // draws an interface effect like any other.
  std::vector<uint8_t> response =
      command.size() < kHeaderSize ? kCommandSizeResponse : engine_->Execute(locality, command);
  const InterfaceEffect effect = faults_ ? faults_->TakeInterfaceEffect() : InterfaceEffect::None;
  // Withholding is decided afresh by each command, whereas vanishing lasts until PowerCycle.
  completion_withheld_ = effect == InterfaceEffect::NoCompletion;
  vanished_ = vanished_ || effect == InterfaceEffect::Vanish;
  exchanges_.push_back(TpmExchange{locality, std::vector<uint8_t>(command.begin(), command.end()),
                                   response, false, Now()});
  return response;
}

void TpmDevice::MarkLastCancelled() {
  if (!exchanges_.empty()) {
    exchanges_.back().cancelled = true;
  }
}

void TpmDevice::ReportFault(const char* what) {
  machine_.ReportFault(std::string("TPM: ") + what);
}

void MapTpmWindow(Machine& machine, std::shared_ptr<MmioRegion> device, uint64_t access_ticks) {
  machine.Map(kTpmWindowBase, kTpmWindowSize, std::move(device), access_ticks);
}

uint32_t HeaderSizeField(std::span<const uint8_t> bytes) {
  // Fewer than six bytes do not hold the whole field and give 0. The field is big-endian: 80 01 00
  // 00 00 0C gives 12.
  if (bytes.size() < 6) {
    return 0;
  }
  return (uint32_t{bytes[2]} << 24) | (uint32_t{bytes[3]} << 16) | (uint32_t{bytes[4]} << 8) |
         bytes[5];
}

} // namespace sim
