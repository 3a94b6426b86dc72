// A TPM register window that answers every read with values chosen from outside (a test or a
// fuzzer), in the order the reads come: what a bus interposer or a broken part could present, where
// the device models keep to the register protocol. Every register the module reads, at every width,
// takes its value from the same stream; writes change nothing (the machine's trace shows them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/tpm/devices/tpm_device.h"

namespace sim {

class ChosenRegisterWindow : public MmioRegion {
public:
  // Each read takes its width's bytes from values, little-endian. Once values are used up, every
  // read answers `rest` in each byte: the window then never changes again.
  static std::shared_ptr<ChosenRegisterWindow>
  Install(Machine& machine, std::vector<uint8_t> values, uint8_t rest, uint64_t access_ticks = 0);
  ChosenRegisterWindow(std::vector<uint8_t> values, uint8_t rest)
      : values_(std::move(values)), rest_(rest) {}

  uint64_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t, unsigned, uint64_t) override {}
  // Once the values are used up, nothing changes any more.
  uint64_t StableUntil(uint32_t, unsigned) override { return UsedUp() ? UINT64_MAX : 0; }

  bool UsedUp() const { return next_ >= values_.size(); }

private:
  std::vector<uint8_t> values_;
  uint8_t rest_;
  size_t next_ = 0;
};

} // namespace sim
