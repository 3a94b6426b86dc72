// The module's interface detection, locality request and every TPM command against a register
// window that presents the fuzzer's values for every register read, in read order, and holds one
// value once they are used up. Oracles: every wait polls its register at most ceil(T / 30) + 1
// times for its timeout T (divided, in the fuzz build, as the module's are); every access is at the
// width of its register; and no response that is not a valid TPM 2.0 answer, judged from the bytes
// the module read out of the data register or buffer, is reported as success.
//
// Input: byte 0 TpmInterfaceType as the platform presets it (detection runs for 0xFF), byte 1
// CrbSkipIdle, byte 2 the value of every byte once the rest is used up, then the register values.
#include <cstdint>
#include <map>
#include <vector>

#include "peim/tpm/transport/stall_timer.h"
#include "peim/tpm/transport/tpm_transport.h"
#include "pi/config_tokens.h"
#include "sim/config_store.h"
#include "sim/machine.h"
#include "sim/pei_foundation.h"
#include "sim/tpm/devices/chosen_register_window.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_platform.h"
#include "tests/fuzz/tpm_command_oracle.h"

namespace {

constexpr uint32_t kWindow = 0xFED40000;
constexpr uint32_t kFifoData = kWindow + 0x24;
constexpr uint32_t kBurstLow = kWindow + 0x19;
constexpr uint32_t kBurstHigh = kWindow + 0x1A;
constexpr uint32_t kCrbData = kWindow + 0x80;
constexpr uint32_t kCrbDataSize = 3968;

// The fuzz build divides the module's timeouts by this figure (1 elsewhere); the bounds here take
// the same figure from the build, never from the module.
constexpr uint64_t kTimeoutDivisor = MB_TPM_TIMEOUT_DIVISOR;

// The most reads a wait of the nominal timeout may take.
constexpr uint64_t Polls(uint64_t timeout_us) {
  const uint64_t scaled = timeout_us / kTimeoutDivisor;
  return (scaled + 29) / 30 + 1;
}

// The longest wait on each register the module polls, and the width it is read at. A register
// read at both widths (0x00 and 0x30 on the two interfaces) has one row per width.
struct PolledRegister {
  uint32_t address;
  unsigned width;
  uint64_t max_reads;
};
constexpr PolledRegister kPolled[] = {
    {kWindow + 0x00, 1, Polls(750000)},   // TPM_ACCESS: locality
    {kWindow + 0x18, 1, Polls(90000000)}, // TPM_STS: response
    {kWindow + 0x0C, 4, Polls(750000)},   // TPM_LOC_STS: locality
    {kWindow + 0x40, 4, Polls(200000)},   // TPM_CRB_CTRL_REQ: cmdReady taken
    {kWindow + 0x44, 4, Polls(200000)},   // TPM_CRB_CTRL_STS: idle, out of idle
    {kWindow + 0x4C, 4, Polls(90000000)}, // TPM_CRB_CTRL_START: completion
};

uint64_t MaxReads(uint32_t address, unsigned width) {
  if (address == kFifoData) {
    return UINT64_MAX; // response bytes, read in a row as the burst allows: no wait
  }
  for (const PolledRegister& r : kPolled) {
    if (r.address == address && r.width == width) {
      return r.max_reads;
    }
  }
  return 1; // a register the module reads once in a row at most
}

bool ValidWidth(uint32_t offset, unsigned width) {
  if (width == 1) {
    return offset == 0x00 || offset == 0x18 || offset == 0x19 || offset == 0x1A || offset == 0x24 ||
           (offset >= 0x80 && offset < 0x80 + kCrbDataSize);
  }
  return width == 4 && offset % 4 == 0 && offset < 0x80;
}

// Sits in the TPM window in front of the chosen values and checks every access as it comes: runs
// of reads of one register with no other access between, burst-count polls (its low and high byte
// read in turn) with no other access between, and the widths. It keeps the response bytes the
// module read since the last mark: the data FIFO's reads in order, or the CRB data buffer's
// bytes by offset.
class CheckedWindow : public sim::MmioRegion {
public:
  explicit CheckedWindow(std::shared_ptr<sim::ChosenRegisterWindow> values)
      : values_(std::move(values)) {}

  uint64_t Read(uint32_t offset, unsigned width) override {
    MB_FUZZ_CHECK(ValidWidth(offset, width), "a register read at a width it does not have");
    const uint32_t address = kWindow + offset;
    run_ = last_read_ && last_address_ == address && last_width_ == width ? run_ + 1 : 1;
    MB_FUZZ_CHECK(run_ <= MaxReads(address, width), "a wait polled beyond its timeout");
    if (address == kBurstLow) {
      ++burst_polls_;
      MB_FUZZ_CHECK(burst_polls_ <= Polls(750000),
                    "the burst-count wait polled beyond its timeout");
    } else if (address != kBurstHigh) {
      burst_polls_ = 0;
    }
    last_read_ = true;
    last_address_ = address;
    last_width_ = width;
    const uint64_t value = values_->Read(offset, width);
    if (address == kFifoData) {
      fifo_bytes_.push_back(static_cast<uint8_t>(value));
    } else if (address >= kCrbData && address < kCrbData + kCrbDataSize && command_written_) {
      buffer_[address - kCrbData] = static_cast<uint8_t>(value);
    }
    return value;
  }

  void Write(uint32_t offset, unsigned width, uint64_t) override {
    MB_FUZZ_CHECK(ValidWidth(offset, width), "a register written at a width it does not have");
    last_read_ = false;
    burst_polls_ = 0;
    if (offset >= 0x80) {
      command_written_ = true;
    }
  }

  void Mark() {
    fifo_bytes_.clear();
    buffer_.clear();
    command_written_ = false;
  }

  std::vector<uint8_t> Response(bool crb) const {
    if (!crb) {
      return fifo_bytes_;
    }
    // Only the bytes read from offset 0 on without a gap form the response.
    std::vector<uint8_t> bytes;
    for (uint32_t offset = 0; buffer_.contains(offset); ++offset) {
      bytes.push_back(buffer_.at(offset));
    }
    return bytes;
  }

private:
  std::shared_ptr<sim::ChosenRegisterWindow> values_;
  bool last_read_ = false;
  uint32_t last_address_ = 0;
  unsigned last_width_ = 0;
  uint64_t run_ = 0;
  uint64_t burst_polls_ = 0;
  std::vector<uint8_t> fifo_bytes_;
  std::map<uint32_t, uint8_t> buffer_;
  bool command_written_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) {
    return 0;
  }
  fuzz::FuzzPlatform& simulated = fuzz::FuzzPlatform::ForNextInput();
  sim::Machine& machine = simulated.Machine();
  sim::ConfigStore& config = simulated.Config();
  auto window = std::make_shared<CheckedWindow>(std::make_shared<sim::ChosenRegisterWindow>(
      std::vector<uint8_t>(data + 3, data + size), data[2]));
  sim::MapTpmWindow(machine, window, 0);
  config.SetSecurity8(pi::tokens::TpmInterfaceType.Number, data[0]);
  config.SetSecurity8(pi::tokens::CrbSkipIdle.Number, data[1]);

  InitTpmTransport();
  const EFI_STATUS locality = RequestLocality0();
  MB_FUZZ_CHECK(locality == EFI_SUCCESS || locality == EFI_TIMEOUT || locality == EFI_NOT_FOUND,
                "a locality request status it does not define");
  const bool crb = ReadInterfaceType() == InterfaceTypeCrb;
  fuzz::RunAndJudgeEveryCommand([&] { window->Mark(); }, [&] { return window->Response(crb); });
  return 0;
}
