// A TPM window with nothing behind it, claimed explicitly so that accesses show as claimed in the
// trace: every read is all ones and writes vanish, as on a bus where no device answers.
#pragma once

#include <memory>

#include "sim/tpm/devices/tpm_device.h"

namespace sim {

class AbsentTpm : public MmioRegion {
public:
  static std::shared_ptr<AbsentTpm> Install(Machine& machine,
                                            uint64_t access_ticks = kDefaultTpmAccessTicks);
  uint64_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t, unsigned, uint64_t) override {}
};

} // namespace sim
